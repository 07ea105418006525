#pragma once
// Starts the real demo service on a loopback port and speaks HTTP/1.1 to it.
#include <nlohmann/json.hpp>

#include "blackbox_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bbc {

using json = nlohmann::json;

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json env() const { return json::parse(body, nullptr, false); }
  std::string header(const std::string& n) const {
    auto it = headers.find(n);
    return it == headers.end() ? std::string() : it->second;
  }
};

class DemoService {
 public:
  explicit DemoService(std::vector<std::string> extra) : extra_(std::move(extra)) { start(); }
  ~DemoService() { stop(); }
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  // Ends the process at once (no clean shutdown), as a crash would.
  void kill_hard() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }
  // Starts it again with the same options (same database file when --db was given).
  void restart() {
    stop();
    start();
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void start() {
    std::vector<std::string> args = {DEMO_SERVICE_BIN, "--port", "0", "--matches", "24"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // Output goes to a file: a closed pipe would kill the service with SIGPIPE later.
    char log_name[] = "/tmp/ds-bb-log-XXXXXX";
    int log_fd = mkstemp(log_name);
    if (log_fd < 0) throw std::runtime_error("mkstemp");
    log_ = log_name;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, log_fd, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(log_fd);
    if (rc != 0) throw std::runtime_error("spawn");
    // The first line names the port it listens on.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bb::kStartSeconds);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      usleep(20000);
      std::ifstream in(log_);
      out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto at = out.find("127.0.0.1:");
    if (at == std::string::npos) {
      stop();
      throw std::runtime_error("demo service did not start: " + out);
    }
    port_ = std::stoi(out.substr(at + 10));
  }

 public:

  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const std::map<std::string, std::string>& headers = {}) const {
    bb::Reply raw = bb::request(port_, method, target, body, "", headers);
    return Reply{raw.status, std::move(raw.headers), std::move(raw.body)};
  }

  // An API call with the envelope parsed; token may be empty. Paths are under the API base,
  // except the test controls (/__test/...).
  json api(const std::string& method, const std::string& path, const json& body = nullptr,
           const std::string& token = {}, int* status = nullptr) const {
    std::map<std::string, std::string> h;
    if (!token.empty()) h["Authorization"] = "Bearer " + token;
    std::string full = path.rfind("/__test/", 0) == 0 ? path : "/api/prognova" + path;
    Reply r = request(method, full, body.is_null() ? std::string() : body.dump(), h);
    if (status) *status = r.status;
    json env = r.env();
    if (!env.is_object()) throw std::runtime_error("not an envelope: " + r.body);
    return env;
  }

  // A fresh account, logged in: its access token.
  std::string new_account(const std::string& name) const {
    json reg = api("POST", "/auth/register",
                   {{"username", name}, {"password", "secret123"}, {"termsAccepted", true}});
    if (reg.value("code", -1) != 0) throw std::runtime_error("register: " + reg.dump());
    json login = api("POST", "/auth/login", {{"account", name}, {"password", "secret123"}});
    if (login.value("code", -1) != 0) throw std::runtime_error("login: " + login.dump());
    return login["data"]["accessToken"].get<std::string>();
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      for (int i = 0; i < 50 && waitpid(pid_, &st, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, &st, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
      }
      pid_ = -1;
    }
    if (!log_.empty()) unlink(log_.c_str());
    log_.clear();
  }
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

}  // namespace bbc
