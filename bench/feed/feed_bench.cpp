// Feed benchmark client: N WebSocket clients subscribe to one id (a match in play when one is
// named), the service pushes timed messages to all of them (test control "feed/burst"), and
// each client measures the delay from the send time stamped in the message to its arrival.
// The clients are spread over two threads. Given the service's pid, the service's CPU time per
// delivered message is reported too. Loopback only, bounded in time.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::json;

static int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// User and system CPU time of a process so far, in microseconds (0 when unknown).
static int64_t cpu_us(int pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f;
  std::string cur;
  for (size_t i = close + 2; i < stat.size(); ++i) {
    if (stat[i] == ' ')
      f.push_back(cur), cur.clear();
    else
      cur += stat[i];
  }
  if (f.size() < 13) return 0;  // fields 14 and 15 of the file: utime, stime
  return (std::stoll(f[11]) + std::stoll(f[12])) * 1'000'000 / sysconf(_SC_CLK_TCK);
}

static json post(int port, const std::string& target, const json& body) {
  net::io_context ioc;
  tcp::socket s(ioc);
  s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  http::write(s, req);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res);
  return json::parse(res.body(), nullptr, false);
}

// What the clients of one thread measured: each delay, and when the first and the last
// message arrived.
struct Tally {
  std::vector<int64_t> delays;
  int64_t first = INT64_MAX, last = 0;
};

// Parses the stamp that ends {"...","data":{"seq":N,"sentUs":T}}; -1 when the message has
// none (the match's own updates, which are not counted).
static int64_t stamp_of(std::string_view payload) {
  static constexpr std::string_view kKey = "\"sentUs\":";
  auto p = payload.find(kKey);
  if (p == std::string_view::npos) return -1;
  int64_t v = 0;
  bool any = false;
  for (size_t i = p + kKey.size(); i < payload.size() && payload[i] >= '0' && payload[i] <= '9'; ++i, any = true)
    v = v * 10 + (payload[i] - '0');
  return any ? v : -1;
}

// Beast does the handshake and sends the (masked) subscription; the messages are then read
// straight off the socket: server frames are unmasked, so each read (16 KiB or more) is split
// into its frames here and every message's stamp is read. A reader this cheap leaves the
// shared cores to the service; one clock reading per read is every message's arrival time.
struct Client : std::enable_shared_from_this<Client> {
  Client(net::io_context& ioc, Tally& tally, std::atomic<int64_t>& total) : ws(ioc), tally(tally), total(total) {}
  websocket::stream<tcp::socket> ws;
  std::vector<char> in = std::vector<char>(16 * 1024);
  size_t have = 0;  // bytes of an unfinished frame kept at the front of `in`
  Tally& tally;     // of this client's thread
  std::atomic<int64_t>& total;
  int64_t got = 0;
  std::atomic<bool> closed = false;

  void start(int port, const std::string& token, const std::string& id, std::atomic<int>* ready) {
    auto self = shared_from_this();
    ws.next_layer().async_connect(
        {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
        [self, port, token, id, ready](beast::error_code ec) {
          if (ec) {
            self->closed = true;
            return;
          }
          self->ws.async_handshake(
              "127.0.0.1:" + std::to_string(port), "/ws/feed?token=" + token, [self, id, ready](beast::error_code ec2) {
                if (ec2) {
                  self->closed = true;
                  return;
                }
                auto sub = std::make_shared<std::string>(json({{"op", "sub"}, {"ids", {id}}}).dump());
                self->ws.async_write(net::buffer(*sub), [self, sub, ready](beast::error_code ec3, size_t) {
                  if (ec3) {
                    self->closed = true;
                    return;
                  }
                  ++*ready;
                  self->read();
                });
              });
        });
  }
  void read() {
    if (have == in.size()) in.resize(in.size() * 2);  // a frame larger than the buffer
    auto self = shared_from_this();
    ws.next_layer().async_read_some(net::buffer(in.data() + have, in.size() - have),
                                    [self](beast::error_code ec, size_t n) {
                                      if (ec) {
                                        self->closed = true;
                                        return;
                                      }
                                      self->have += n;
                                      if (!self->frames(now_us())) {
                                        self->closed = true;
                                        return;
                                      }
                                      self->read();
                                    });
  }
  // Takes the whole frames off the front of `in`; false when the service closed the feed.
  bool frames(int64_t t) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    size_t at = 0;
    int counted = 0;
    for (;;) {
      const size_t left = have - at;
      if (left < 2) break;
      const uint8_t* f = p + at;
      uint64_t len = f[1] & 0x7F;
      size_t head = 2;
      if (len == 126) {
        if (left < 4) break;
        len = (uint64_t{f[2]} << 8) | f[3];
        head = 4;
      } else if (len == 127) {
        if (left < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | f[2 + i];
        head = 10;
      }
      if (left < head + len) break;
      const uint8_t op = f[0] & 0x0F;
      if (op == 0x8) return false;
      if (op == 0x1) {
        const int64_t sent =
            stamp_of(std::string_view(reinterpret_cast<const char*>(f + head), static_cast<size_t>(len)));
        if (sent >= 0) {
          tally.delays.push_back(t - sent);
          ++counted;
        }
      }
      at += head + static_cast<size_t>(len);
    }
    if (counted > 0) {
      tally.first = std::min(tally.first, t);
      tally.last = std::max(tally.last, t);
      got += counted;
      total.fetch_add(counted, std::memory_order_relaxed);
    }
    if (at > 0) {
      std::memmove(in.data(), in.data() + at, have - at);
      have -= at;
    }
    return true;
  }
};

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr
        << "usage: zentrovia-feed-bench PORT TOKEN CLIENTS MESSAGES INTERVAL_US [SERVICE_PID [MATCH_ID [LOGINS]]]\n";
    return 2;
  }
  int port = std::atoi(argv[1]);
  std::string token = argv[2];
  int clients = std::atoi(argv[3]);
  int messages = std::atoi(argv[4]);
  int interval = std::atoi(argv[5]);
  int pid = argc > 6 ? std::atoi(argv[6]) : 0;
  std::string id =
      argc > 7 && argv[7][0] ? argv[7] : "bench-" + std::to_string(clients) + "-" + std::to_string(now_us() % 100000);
  const int logins = argc > 8 ? std::atoi(argv[8]) : 0;  // password logins sent at once during the burst

  constexpr int kThreads = 2;
  std::vector<std::unique_ptr<net::io_context>> iocs;
  std::vector<Tally> tallies(kThreads);
  std::atomic<int64_t> total{0};
  std::atomic<int> ready{0};
  std::vector<std::shared_ptr<Client>> all;
  for (int k = 0; k < kThreads; ++k) {
    iocs.push_back(std::make_unique<net::io_context>(1));
    tallies[k].delays.reserve(static_cast<size_t>(clients / kThreads + 1) * static_cast<size_t>(messages));
  }
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_shared<Client>(*iocs[i % kThreads], tallies[i % kThreads], total);
    c->start(port, token, id, &ready);
    all.push_back(c);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      auto guard = net::make_work_guard(*iocs[k]);
      while (!stop) iocs[k]->run_for(std::chrono::milliseconds(50));
    });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ready < clients && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The subscription is sent before we count a client ready; give the server a moment to apply them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const int64_t cpu0 = cpu_us(pid);
  post(port, "/__test/feed/burst", {{"matchId", id}, {"count", messages}, {"intervalUs", interval}});
  int64_t t0 = now_us();
  std::vector<std::thread> login_threads;
  std::atomic<int> logged_in{0};
  for (int i = 0; i < logins; ++i)
    login_threads.emplace_back([&] {
      auto r = post(port, "/api/prognova/auth/login", {{"account", "demo"}, {"password", "demo12345"}});
      if (r.is_object() && r.value("code", -1) == 0) ++logged_in;
    });
  const int64_t expect = static_cast<int64_t>(ready) * messages;
  int64_t budget_us = static_cast<int64_t>(messages) * interval + 20'000'000;  // bounded run
  while (total < expect && now_us() - t0 < budget_us) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool any_open = false;
    for (auto& c : all) any_open |= !c->closed;
    if (!any_open) break;
  }
  int64_t t1 = now_us();
  const int64_t cpu1 = cpu_us(pid);
  stop = true;
  for (auto& th : threads) th.join();
  for (auto& th : login_threads) th.join();
  if (logins > 0 && logged_in != logins)
    std::fprintf(stderr, "only %d of %d logins succeeded\n", logged_in.load(), logins);
  int dropped = 0;
  for (auto& c : all) dropped += c->closed;
  std::vector<int64_t> d;
  int64_t first = INT64_MAX, last = 0;
  for (auto& tl : tallies) {
    d.insert(d.end(), tl.delays.begin(), tl.delays.end());
    first = std::min(first, tl.first);
    last = std::max(last, tl.last);
  }
  std::sort(d.begin(), d.end());
  auto pct = [&](double p) {
    if (d.empty()) return 0.0;
    return d[std::min(d.size() - 1, static_cast<size_t>(p * static_cast<double>(d.size())))] / 1000.0;
  };
  // The rate of delivery while it lasted: from the first message's arrival to the last one's.
  // A service that falls behind stretches that span; one that keeps up delivers at the rate
  // the burst offers (clients x messages a second).
  double secs = last > first ? static_cast<double>(last - first) / 1e6 : static_cast<double>(t1 - t0) / 1e6;
  double cpu_per = d.empty() || pid <= 0 ? 0.0 : static_cast<double>(cpu1 - cpu0) / static_cast<double>(d.size());
  std::printf("%7d %9d %10lld %9lld %11.0f %8.2f %8.2f %8.2f %7d %9.2f\n", clients, ready.load(),
              static_cast<long long>(expect), static_cast<long long>(d.size()), d.size() / secs, pct(0.5), pct(0.99),
              pct(1.0), dropped, cpu_per);
  for (auto& c : all) {
    beast::error_code ec;
    c->ws.next_layer().close(ec);
  }
  return 0;
}
