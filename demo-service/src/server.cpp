#include "server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <deque>
#include <iostream>
#include <utility>

#include "feed_protocol.hpp"
#include "world/views.hpp"

namespace ds {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kAvatarBodyLimit = 3 * 1024 * 1024;  // avatar (2 MiB) plus multipart framing
constexpr size_t kBodyLimit = 16 * 1024;               // every JSON route
constexpr size_t kHeaderLimit = 16 * 1024;

size_t body_limit_for(const http::request_parser<http::string_body>& p) {
  auto target = p.get().target();
  return target.starts_with("/api/prognova/users/me/avatar") ? kAvatarBodyLimit : kBodyLimit;
}

// Counts open connections; each socket's session holds one ticket until it closes.
class Ticket {
 public:
  explicit Ticket(size_t& open) : open_(&open) { ++*open_; }
  Ticket(Ticket&& o) noexcept : open_(std::exchange(o.open_, nullptr)) {}
  Ticket& operator=(Ticket&&) = delete;
  ~Ticket() {
    if (open_) --*open_;
  }

 private:
  size_t* open_;
};

bool is_loopback(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v4()) return a.to_v4().is_loopback();
  if (a.is_v6()) return a.to_v6().is_loopback() || (a.to_v6().is_v4_mapped() && a.to_v6().to_v4().is_loopback());
  return false;
}

http::response<http::string_body> to_beast(const Response& r, unsigned version, bool keep_alive, bool head) {
  http::response<http::string_body> res{static_cast<http::status>(r.status), version};
  res.set(http::field::server, "zentrovia-demo-service");
  if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
  for (const auto& [k, v] : r.headers) res.set(k, v);
  res.keep_alive(keep_alive);
  if (!head) res.body() = r.body;
  res.prepare_payload();
  if (head) res.content_length(r.body.size());
  return res;
}

// ---------------------------------------------------------------- WebSocket feed session
class WsSession : public std::enable_shared_from_this<WsSession>, public FeedSink {
 public:
  WsSession(tcp::socket&& sock, Services& s, Ticket ticket) : ws_(std::move(sock)), s_(s), ticket_(std::move(ticket)) {}
  ~WsSession() override { s_.feed.detach(this); }

  void run(http::request<http::string_body> req, std::optional<int64_t> account, std::string token) {
    token_ = std::move(token);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zentrovia-demo-service"); }));
    ws_.read_message_max(64 * 1024);
    authorized_ = account.has_value();
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void deliver(const std::shared_ptr<const std::string>& msg) override {
    if (closing_) return;
    if (queue_.size() >= s_.cfg.feed_queue_limit) {
      // A reader that cannot keep up is dropped rather than allowed to grow memory.
      drop();
      return;
    }
    queue_.push_back(msg);
    if (queue_.size() == 1) write_next();
  }

  void drop() override {
    if (closing_) return;
    closing_ = true;
    s_.feed.detach(this);
    queue_.clear();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    if (!authorized_) {
      // Tell the client why, then close; no reconnection is expected.
      auto msg = std::make_shared<const std::string>(R"({"error":"unauthorized"})");
      ws_.text(true);
      ws_.async_write(net::buffer(*msg), [self = shared_from_this(), msg](beast::error_code, size_t) {
        self->closing_ = true;
        self->ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, "unauthorized"),
                              [self](beast::error_code) {});
      });
      return;
    }
    s_.feed.attach(this, token_);
    read();
  }

  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->closing_ = true;
        self->s_.feed.detach(self.get());
        return;
      }
      self->on_message(beast::buffers_to_string(self->buf_.data()));
      self->buf_.consume(self->buf_.size());
      if (!self->closing_) self->read();
    });
  }

  void on_message(const std::string& text) {
    const FeedCommand cmd = read_feed_command(text);
    if (cmd.op == FeedCommand::Op::sub) {
      s_.tick();
      auto added = s_.feed.subscribe(this, cmd.ids);
      // Current state of the matches in play, so a new subscriber need not wait a minute.
      for (const auto& id : added)
        if (const auto* m = s_.world.find(id); m && m->live())
          deliver(std::make_shared<const std::string>(world::live_message(s_.world, *m).dump()));
    } else if (cmd.op == FeedCommand::Op::unsub) {
      s_.feed.unsubscribe(this, cmd.ids);
    }
  }

  void write_next() {
    if (queue_.empty() || closing_) return;
    ws_.text(true);
    auto msg = queue_.front();
    ws_.async_write(net::buffer(*msg), [self = shared_from_this(), msg](beast::error_code ec, size_t) {
      if (ec) {
        self->closing_ = true;
        self->queue_.clear();
        self->s_.feed.detach(self.get());
        return;
      }
      if (!self->queue_.empty()) self->queue_.pop_front();
      self->write_next();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Services& s_;
  beast::flat_buffer buf_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  Ticket ticket_;
  std::string token_;
  bool authorized_ = false;
  bool closing_ = false;
};

// ---------------------------------------------------------------- HTTP session
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& sock, Services& s, Router& r, Ticket ticket)
      : stream_(std::move(sock)), s_(s), r_(r), timer_(stream_.get_executor()), ticket_(std::move(ticket)) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      remote_ = ep.address().to_string();
      loopback_ = is_loopback(ep);
    }
  }
  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kAvatarBodyLimit);  // the largest; lowered below once the route is known
    stream_.expires_after(std::chrono::seconds(60));
    // The header first: the body limit depends on the route.
    http::async_read_header(stream_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->on_read(ec);
      const size_t limit = body_limit_for(*self->parser_);
      // A declared length was checked against the largest limit only.
      if (auto len = self->parser_->content_length(); len && *len > limit) return self->on_read(http::error::body_limit);
      self->parser_->body_limit(limit);
      http::async_read(self->stream_, self->buf_, *self->parser_,
                       [self](beast::error_code ec2, size_t) { self->on_read(ec2); });
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec == http::error::body_limit) {
      send(to_beast(fail(413, 413, "请求体过大"), 11, false, false), false);
      return;
    }
    if (ec == http::error::header_limit) {
      send(to_beast(fail(431, 431, "请求头过大"), 11, false, false), false);
      return;
    }
    if (ec) return;
    auto req = parser_->release();
    std::string target(req.target());
    std::string path;
    std::map<std::string, std::string> query;
    split_target(target, path, query);

    if (websocket::is_upgrade(req)) {
      if (path == "/ws/feed") {
        std::optional<int64_t> account;
        std::string token;
        auto it = query.find("token");
        if (it != query.end() && !it->second.empty()) {
          token = it->second;
          account = s_.auth.resolve(token);
        }
        stream_.expires_never();
        std::make_shared<WsSession>(stream_.release_socket(), s_, std::move(ticket_))
            ->run(std::move(req), account, std::move(token));
        return;
      }
      send(to_beast(fail(404, 404, "接口不存在"), req.version(), false, false), false);
      return;
    }

    Request rq;
    rq.method = std::string(req.method_string());
    rq.path = path;
    rq.query = std::move(query);
    for (const auto& f : req) {
      std::string name(f.name_string());
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      rq.headers[name] = std::string(f.value());
    }
    rq.body = std::move(req.body());
    rq.remote = remote_;
    rq.remote_loopback = loopback_;
    Response resp = r_.handle(rq);
    bool keep = req.keep_alive();
    auto out = to_beast(resp, req.version(), keep, req.method() == http::verb::head);
    if (resp.delay_ms > 0) {
      timer_.expires_after(std::chrono::milliseconds(resp.delay_ms));
      auto held = std::make_shared<http::response<http::string_body>>(std::move(out));
      timer_.async_wait([self = shared_from_this(), held, keep](beast::error_code) { self->send(std::move(*held), keep); });
      return;
    }
    send(std::move(out), keep);
  }

  void send(http::response<http::string_body>&& res, bool keep) {
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp, keep](beast::error_code ec, size_t) {
      if (ec) return;
      if (!keep) {
        beast::error_code e;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, e);
        self->linger();
        return;
      }
      self->read();
    });
  }

  // Reads and discards what the client still sends (say, the rest of a refused body) for a
  // moment, so that closing does not reset the connection before the client read the answer.
  void linger() {
    stream_.expires_after(std::chrono::seconds(2));
    auto scratch = std::make_shared<std::array<char, 4096>>();
    stream_.async_read_some(net::buffer(*scratch), [self = shared_from_this(), scratch](beast::error_code ec, size_t) {
      if (!ec) self->linger();
    });
  }

  beast::tcp_stream stream_;
  Services& s_;
  Router& r_;
  net::steady_timer timer_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Ticket ticket_;
  std::string remote_;
  bool loopback_ = false;
};

}  // namespace

struct Server::Impl {
  Impl(Services& s, Router& r) : s(s), r(r), acceptor(ioc), ticker(ioc), accept_pause(ioc) {}
  Services& s;
  Router& r;
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  net::steady_timer ticker;
  net::steady_timer accept_pause;
  size_t open = 0;       // connections, HTTP and feed
  size_t max_open = 0;   // set from the descriptor limit when listening
  int accept_backoff_ms = 0;

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket sock) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or a transient failure: wait before trying again instead of spinning.
        accept_backoff_ms = std::clamp(accept_backoff_ms * 2, 10, 1000);
        accept_pause.expires_after(std::chrono::milliseconds(accept_backoff_ms));
        accept_pause.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      accept_backoff_ms = 0;
      if (open >= max_open) {
        refuse(std::move(sock));
      } else {
        sock.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpSession>(std::move(sock), s, r, Ticket(open))->run();
      }
      accept();
    });
  }

  // Over the cap: a plain 503 with Retry-After, then close.
  void refuse(tcp::socket sock) {
    static const std::string body = fail(503, 503, "连接数已达上限，请稍后重试").body;
    static const std::string msg = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                                   "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
    auto stream = std::make_shared<beast::tcp_stream>(std::move(sock));
    stream->expires_after(std::chrono::seconds(2));
    net::async_write(*stream, net::buffer(msg), [stream](beast::error_code ec, size_t) {
      if (ec) return;
      beast::error_code e;
      stream->socket().shutdown(tcp::socket::shutdown_send, e);
      drain(stream);
    });
  }
  static void drain(const std::shared_ptr<beast::tcp_stream>& stream) {
    auto scratch = std::make_shared<std::array<char, 1024>>();
    stream->async_read_some(net::buffer(*scratch), [stream, scratch](beast::error_code ec, size_t) {
      if (!ec) drain(stream);
    });
  }

  void tick() {
    // Often enough that a simulated minute is never late by much.
    double ms = std::clamp(15000.0 / std::max(0.01, s.clock.speed()), 20.0, 1000.0);
    ticker.expires_after(std::chrono::milliseconds(static_cast<int>(ms)));
    ticker.async_wait([this](beast::error_code ec) {
      if (ec) return;
      s.tick();
      housekeeping();
      tick();
    });
  }

  std::chrono::steady_clock::time_point next_token_check{}, next_purge{};

  void housekeeping() {
    auto now = std::chrono::steady_clock::now();
    if (now >= next_token_check) {
      // Feed connections live only as long as their token: closed soon after it expires or
      // is revoked (logout closes them at once).
      next_token_check = now + std::chrono::seconds(2);
      s.feed.drop_tokens([this](const std::string& t) { return !s.auth.resolve(t); });
    }
    if (now >= next_purge) {
      next_purge = now + std::chrono::minutes(10);
      s.auth.purge_expired();
    }
  }

  struct Burst {
    std::string id;
    int left;
    int interval_us;
    int64_t seq = 0;
    std::unique_ptr<net::steady_timer> timer;
  };

  static constexpr int kMaxBursts = 4;
  static constexpr int kBurstChunk = 1000;  // messages per turn when there is no interval
  int bursts = 0;

  void burst_step(std::shared_ptr<Burst> b) {
    auto now = std::chrono::steady_clock::now();
    // Without an interval the messages go out in chunks, so other work gets its turn between them.
    int due = b->interval_us <= 0 ? kBurstChunk : 1;
    for (int i = 0; i < due && b->left > 0; ++i, --b->left) {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
      json m = {{"matchId", b->id}, {"channel", "bench"}, {"data", {{"seq", ++b->seq}, {"sentUs", us}}}};
      s.feed.publish(b->id, std::make_shared<const std::string>(m.dump()));
    }
    if (b->left <= 0) {
      --bursts;
      return;
    }
    if (b->interval_us <= 0) {
      net::post(ioc, [this, b] { burst_step(b); });
      return;
    }
    b->timer->expires_at(now + std::chrono::microseconds(b->interval_us));
    b->timer->async_wait([this, b](beast::error_code ec) {
      if (!ec) burst_step(b); else --bursts;
    });
  }
};

Server::Server(Services& s, Router& r) : impl_(std::make_unique<Impl>(s, r)) {
  s.feed_burst = [this](const std::string& id, int count, int interval_us) {
    if (impl_->bursts >= Impl::kMaxBursts) return false;
    ++impl_->bursts;
    auto b = std::make_shared<Impl::Burst>();
    b->id = id;
    b->left = count;
    b->interval_us = interval_us;
    b->timer = std::make_unique<net::steady_timer>(impl_->ioc);
    net::post(impl_->ioc, [this, b] { impl_->burst_step(b); });
    return true;
  };
}

Server::~Server() { impl_->s.feed_burst = nullptr; }

int Server::listen(const std::string& host, int port) {
  auto addr = net::ip::make_address(host);
  tcp::endpoint ep{addr, static_cast<unsigned short>(port)};
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
  // As many descriptors as the system lets us have; connections stop short of the limit so
  // that SQLite, files and the refusal itself still get one.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  const size_t fds = lim.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(lim.rlim_cur);
  impl_->max_open = std::min(impl_->s.cfg.max_connections, fds > 128 ? fds - 64 : fds / 2);
  return impl_->acceptor.local_endpoint().port();
}

void Server::run() {
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
  impl_->accept();
  impl_->tick();
  impl_->ioc.run();
}

void Server::stop() {
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->ticker.cancel();
    impl_->ioc.stop();
  });
}

}  // namespace ds
