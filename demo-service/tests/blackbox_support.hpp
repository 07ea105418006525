#pragma once
// Helpers of the black-box tests: start the real executable on a free loopback port, speak
// HTTP and WebSocket to it. Every read is bounded by a socket timeout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bb {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::json;

inline void set_timeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<std::string> all = {DEMO_SERVICE_BIN, "--host", "127.0.0.1", "--port", "0", "--db", ":memory:"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c[512];
      ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) break;
      buf.append(c, static_cast<size_t>(n));
      auto at = buf.find("http://127.0.0.1:");
      if (at != std::string::npos) {
        auto end = buf.find('/', at + 17);
        if (end != std::string::npos) {
          port_ = std::stoi(buf.substr(at + 17, end - at - 17));
          banner_ = buf;
          // Keep reading the banner lines that follow (the demo account).
          for (int i = 0; i < 5 && banner_.find("demo account") == std::string::npos; ++i) {
            if (poll(&p, 1, 200) > 0 && (n = read(out_, c, sizeof c)) > 0) banner_.append(c, static_cast<size_t>(n));
          }
          return;
        }
      }
    }
    stop();
    throw std::runtime_error("server did not start: " + buf);
  }
  ~ServerProcess() { stop(); }
  int port() const { return port_; }
  const std::string& banner() const { return banner_; }
  bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string banner_;
};

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json j;  // parsed body (discarded when not JSON)
  const json& data() const { return j.at("data"); }
  int code() const { return j.is_object() && j.contains("code") && j["code"].is_number() ? j["code"].get<int>() : -1; }
};

// One request on a fresh connection (keep-alive is exercised by the client that reuses one).
inline Reply request(int port, const std::string& method, const std::string& target, const std::string& body = "",
                     const std::string& token = "", std::map<std::string, std::string> extra = {}) {
  net::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  set_timeouts(sock.native_handle(), 8000);
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  if (!body.empty() && !extra.count("Content-Type")) req.set(http::field::content_type, "application/json");
  for (auto& [k, v] : extra) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  http::write(sock, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> p;
  p.body_limit(64 * 1024 * 1024);
  http::read(sock, buf, p);
  auto res = p.release();
  Reply r;
  r.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string n(f.name_string());
    for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    r.headers[n] = std::string(f.value());
  }
  r.body = res.body();
  r.j = json::parse(r.body, nullptr, false);
  return r;
}

inline std::string login(int port, const std::string& account = "demo", const std::string& pw = "demo12345") {
  auto r = request(port, "POST", "/api/prognova/auth/login", json{{"account", account}, {"password", pw}}.dump());
  if (r.status != 200) throw std::runtime_error("login failed: " + r.body);
  return r.data()["accessToken"];
}

class WsClient {
 public:
  WsClient(int port, const std::string& token) : ws_(ioc_) {
    ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws_.handshake("127.0.0.1", "/ws/feed?token=" + token);
  }
  void send(const json& j) { ws_.write(net::buffer(j.dump())); }
  // Next message, or nullopt when the connection closed or nothing came within the timeout.
  // A read that timed out stays pending, so the stream remains usable.
  std::optional<json> next() { return next_within(timeout_ms_); }
  std::optional<json> next_within(int ms) {
    if (closed_) return std::nullopt;
    if (!reading_) {
      reading_ = true;
      done_ = false;
      ws_.async_read(buf_, [this](beast::error_code ec, size_t) {
        done_ = true;
        reading_ = false;
        if (ec) {
          closed_ = true;
          return;
        }
        result_ = json::parse(beast::buffers_to_string(buf_.data()), nullptr, false);
        buf_.consume(buf_.size());
      });
    }
    ioc_.restart();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done_ && std::chrono::steady_clock::now() < end) ioc_.run_one_until(end);
    if (!done_ || closed_) return std::nullopt;
    return result_;
  }
  // Reads until pred matches (true) or max_ms passes / the connection ends.
  template <typename P>
  std::optional<json> wait_for(P pred, int max_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      auto m = next_within(static_cast<int>(left));
      if (m && pred(*m)) return m;
    }
    return std::nullopt;
  }
  void short_timeouts(int ms) { timeout_ms_ = ms; }
  bool closed() const { return closed_; }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buf_;
  json result_;
  bool reading_ = false, done_ = false, closed_ = false;
  int timeout_ms_ = 3000;
};

}  // namespace bb
