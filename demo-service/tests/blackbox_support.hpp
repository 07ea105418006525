#pragma once
// Helpers of the black-box tests: start the real executable on a free loopback port, speak
// HTTP and WebSocket to it. Every read is bounded by a socket timeout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bb {

using json = nlohmann::json;

inline void set_timeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sanitizer builds build the simulated world many times slower than a release.
inline constexpr int kStartSeconds = 120;

// A suite's shared service is started in SetUpTestSuite, where a failure would
// only mark its tests skipped; this keeps the reason so each test fails with it.
template <typename Start>
std::string start_or_reason(Start start) {
  try {
    start();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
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
      // DS_SERVICE_BIN runs the suites against another build of the service (an older one, to
      // see a test fail without its fix).
      const char* bin = getenv("DS_SERVICE_BIN");
      std::vector<std::string> all = {
          bin && *bin ? bin : DEMO_SERVICE_BIN, "--host", "127.0.0.1", "--port", "0", "--db", ":memory:"};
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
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
  pid_t pid() const { return pid_; }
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
// The client lives in blackbox_support.cpp: compiled once, not in every test file.
Reply request(int port, const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& token = "", std::map<std::string, std::string> extra = {});

// A plain TCP connection to the service (a file descriptor the caller closes).
int connect_raw(int port);

inline std::string login(int port, const std::string& account = "demo", const std::string& pw = "demo12345") {
  auto r = request(port, "POST", "/api/prognova/auth/login", json{{"account", account}, {"password", pw}}.dump());
  if (r.status != 200) throw std::runtime_error("login failed: " + r.body);
  return r.data()["accessToken"];
}

class WsClient {
 public:
  WsClient(int port, const std::string& token);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;
  void send(const json& j);
  // Next message, or nullopt when the connection closed or nothing came within the timeout.
  // A read that timed out stays pending, so the stream remains usable.
  std::optional<json> next() { return next_within(timeout_ms_); }
  std::optional<json> next_within(int ms);
  // Reads until pred matches (true) or max_ms passes / the connection ends.
  std::optional<json> wait_for(const std::function<bool(const json&)>& pred, int max_ms);
  void short_timeouts(int ms) { timeout_ms_ = ms; }
  bool closed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int timeout_ms_ = 3000;
};

}  // namespace bb
