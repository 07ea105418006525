/*
 * Accepts TCP connections on one thread and gives each its own serving thread, which cuts requests
 * out of the byte stream, records them, asks the handler for a reply and writes that reply's bytes
 * unchanged. The mutex guards the stop flag, the open descriptors, the thread list and the
 * recorded requests. The handler runs on the serving threads with no lock held, so it must guard
 * its own state. Destroying the server ends stalled replies and joins its threads. The closing
 * helper is separate: it turns a callback-style command into a blocking call.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the relay tests: keep-alive, a
// handler per request, replies that stall before or after the head, a count
// of accepted connections and the raw bytes of every request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/command.h"

namespace zv::test {

struct HttpRequest {
  std::string raw;  // head and body exactly as received
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  static std::string lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }
  // Returns a copy of the first match, ignoring ASCII case; header_count() is the way to notice
  // duplicates.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (lower(n) == lower(name)) return v;
    return std::nullopt;
  }
  size_t header_count(const std::string& name) const {
    size_t n = 0;
    for (const auto& h : headers) n += lower(h.first) == lower(name);
    return n;
  }
};

struct HttpReply {
  enum class Stall { none, before_head, after_write };
  std::string raw;  // bytes written (nothing with before_head)
  Stall stall = Stall::none;
  bool close = false;  // close the connection after writing

  static HttpReply make(int status, const std::string& body, const std::vector<std::string>& headers = {}) {
    HttpReply r;
    r.raw = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const auto& h : headers) r.raw += h + "\r\n";
    // These two statuses go out without a length, and the body is still appended, so pass an empty
    // one. For comparison, status 200 with body "ok" gets "Content-Length: 2".
    if (status != 204 && status != 304) r.raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r.raw += "\r\n" + body;
    return r;
  }
};

class LoopbackServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The bind asked for port 0, so the kernel chose a free one and getsockname read it back.
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket already listens and the port is known; a client may connect as
    // soon as the constructor returns.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Shutdown wakes a thread blocked in recv or send but leaves the descriptor open; finish()
      // on that thread closes it.
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    // Joined before the thread list is taken, because the accept loop is what adds to that list.
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Moved out so the joins below run without the lock, which the serving threads need in
      // finish().
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    ::close(listen_fd_);
  }

  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A port on which nothing listens.
  static uint16_t closed_port() {
    // Bound to a port of the kernel's choice but never put into listening state, then closed, so a
    // connect there is refused unless something else takes the port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  void accept_loop() {
    for (;;) {
      // The 50 ms timeout lets the loop notice stopping_ even when no client connects.
      pollfd p{listen_fd_, POLLIN, 0};
      ::poll(&p, 1, 50);
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      if (!(p.revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      std::lock_guard lock(mutex_);
      // Listed before its thread starts, so finish() finds the descriptor; the lock keeps the
      // destructor from seeing one list updated without the other.
      open_fds_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void wait_until_stopped() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return stopping_; });
  }

  void serve(int fd) {
    // Outlives a single request: bytes received past the end of one request stay here and begin
    // the next.
    std::string buf;
    char chunk[16384];
    for (;;) {
      size_t head_end;
      while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed or the destructor shut the socket down; negative is an error.
        // Either way the connection ends.
        if (n <= 0) return finish(fd);
        buf.append(chunk, static_cast<size_t>(n));
      }
      HttpRequest req;
      const std::string head = buf.substr(0, head_end);
      size_t line_end = head.find("\r\n");
      const std::string start = head.substr(0, line_end);
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
      // index 4.
      const size_t sp1 = start.find(' '), sp2 = start.rfind(' ');
      req.method = start.substr(0, sp1);
      req.target = start.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        // The last header line has no line break of its own, since the head was cut just before
        // the blank line.
        if (e == std::string::npos) e = head.size();
        const std::string line = head.substr(pos, e - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          req.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = e + 2;
      }
      size_t length = 0;
      if (auto cl = req.header("content-length")) length = std::stoul(*cl);
      // The 4 is the blank-line separator: a head of 40 bytes with a 5-byte body makes 49.
      const size_t total = head_end + 4 + length;
      while (buf.size() < total) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return finish(fd);
        buf.append(chunk, static_cast<size_t>(n));
      }
      req.raw = buf.substr(0, total);
      req.body = buf.substr(head_end + 4, length);
      buf.erase(0, total);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so requests whose reply stalls are counted too.
        requests_.push_back(req);
      }
      const HttpReply reply = handler_(req);
      if (reply.stall == HttpReply::Stall::before_head) {
        wait_until_stopped();
        return finish(fd);
      }
      size_t sent = 0;
      while (sent < reply.raw.size()) {
        // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a vanished
        // peer into an error instead of a SIGPIPE that would kill the test process.
        ssize_t n = ::send(fd, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return finish(fd);
        sent += static_cast<size_t>(n);
      }
      if (reply.stall == HttpReply::Stall::after_write) {
        wait_until_stopped();
        return finish(fd);
      }
      if (reply.close || stopping()) return finish(fd);
    }
  }

  void finish(int fd) {
    std::lock_guard lock(mutex_);
    // Unlisting and closing happen under one lock, so the destructor can't shut down a number the
    // kernel has already given to another socket.
    for (auto it = open_fds_.begin(); it != open_fds_.end(); ++it) {
      if (*it == fd) {
        open_fds_.erase(it);
        break;
      }
    }
    ::close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::thread accept_thread_;
  std::vector<std::thread> threads_;
  std::vector<HttpRequest> requests_;
};

// Runs an asynchronous command and waits (bounded) for its single answer.
template <typename Start>
auto await_outcome(Start start, std::chrono::seconds limit = std::chrono::seconds(30)) {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    zv::bridge::Outcome outcome;
  };
  // Shared with the callback, so an answer arriving after the timeout has thrown still writes to
  // live memory.
  auto state = std::make_shared<State>();
  start([state](zv::bridge::Outcome o) {
    std::lock_guard lock(state->m);
    ++state->calls;
    state->outcome = std::move(o);
    state->cv.notify_all();
  });
  // Locked only after start() returns, so a command that answers at once, inside start(), doesn't
  // deadlock.
  std::unique_lock lock(state->m);
  if (!state->cv.wait_for(lock, limit, [&] { return state->calls > 0; }))
    throw std::runtime_error("no answer within the time limit");
  return state->outcome;
}

}  // namespace zv::test
