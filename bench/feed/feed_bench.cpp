// Feed benchmark client: N WebSocket clients subscribe to one id, the service pushes timed
// messages to all of them (test control "feed/burst"), and each client measures the delay
// from the send time stamped in the message to its arrival. Loopback only, bounded in time.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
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

struct Client : std::enable_shared_from_this<Client> {
  Client(net::io_context& ioc, std::vector<int64_t>& delays) : ws(ioc), delays(delays) {}
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buf;
  std::vector<int64_t>& delays;
  int64_t got = 0;
  bool open = false, closed = false;

  void start(int port, const std::string& token, const std::string& id, int* ready) {
    auto self = shared_from_this();
    ws.next_layer().async_connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                                  [self, port, token, id, ready](beast::error_code ec) {
      if (ec) { self->closed = true; return; }
      self->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/ws/feed?token=" + token,
                               [self, id, ready](beast::error_code ec2) {
        if (ec2) { self->closed = true; return; }
        auto sub = std::make_shared<std::string>(json({{"op", "sub"}, {"ids", {id}}}).dump());
        self->ws.async_write(net::buffer(*sub), [self, sub, ready](beast::error_code ec3, size_t) {
          if (ec3) { self->closed = true; return; }
          self->open = true;
          ++*ready;
          self->read();
        });
      });
    });
  }
  void read() {
    auto self = shared_from_this();
    ws.async_read(buf, [self](beast::error_code ec, size_t) {
      if (ec) { self->closed = true; return; }
      int64_t t = now_us();
      // Cheap parse: the stamp is the last number in {"...","data":{"seq":N,"sentUs":T}}.
      std::string s = beast::buffers_to_string(self->buf.data());
      self->buf.consume(self->buf.size());
      auto p = s.find("\"sentUs\":");
      if (p != std::string::npos) {
        self->delays.push_back(t - std::strtoll(s.c_str() + p + 9, nullptr, 10));
        ++self->got;
      }
      self->read();
    });
  }
};

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: zentrovia-feed-bench PORT TOKEN CLIENTS MESSAGES INTERVAL_US\n";
    return 2;
  }
  int port = std::atoi(argv[1]);
  std::string token = argv[2];
  int clients = std::atoi(argv[3]);
  int messages = std::atoi(argv[4]);
  int interval = std::atoi(argv[5]);
  std::string id = "bench-" + std::to_string(clients) + "-" + std::to_string(now_us() % 100000);

  net::io_context ioc;
  std::vector<int64_t> delays;
  delays.reserve(static_cast<size_t>(clients) * static_cast<size_t>(messages));
  std::vector<std::shared_ptr<Client>> all;
  int ready = 0;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_shared<Client>(ioc, delays);
    c->start(port, token, id, &ready);
    all.push_back(c);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ready < clients && std::chrono::steady_clock::now() < deadline) ioc.run_for(std::chrono::milliseconds(20));
  // The subscription is sent before we count a client ready; give the server a moment to apply them.
  ioc.run_for(std::chrono::milliseconds(300));

  post(port, "/__test/feed/burst", {{"matchId", id}, {"count", messages}, {"intervalUs", interval}});
  int64_t t0 = now_us();
  const int64_t expect = static_cast<int64_t>(ready) * messages;
  int64_t budget_us = static_cast<int64_t>(messages) * interval + 20'000'000;  // bounded run
  while (static_cast<int64_t>(delays.size()) < expect && now_us() - t0 < budget_us) {
    ioc.run_for(std::chrono::milliseconds(20));
    bool any_open = false;
    for (auto& c : all) any_open |= !c->closed;
    if (!any_open) break;
  }
  int64_t t1 = now_us();
  int dropped = 0;
  for (auto& c : all) dropped += c->closed;
  std::sort(delays.begin(), delays.end());
  auto pct = [&](double p) {
    if (delays.empty()) return 0.0;
    return delays[std::min(delays.size() - 1, static_cast<size_t>(p * static_cast<double>(delays.size())))] / 1000.0;
  };
  double secs = (t1 - t0) / 1e6;
  std::printf("%7d %9d %10lld %9lld %11.0f %8.2f %8.2f %8.2f %7d\n", clients, ready, static_cast<long long>(expect),
              static_cast<long long>(delays.size()), delays.size() / secs, pct(0.5), pct(0.99), pct(1.0) , dropped);
  for (auto& c : all) {
    beast::error_code ec;
    c->ws.next_layer().close(ec);
  }
  return 0;
}
