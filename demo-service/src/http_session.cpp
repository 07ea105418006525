#include "http_session.hpp"

#include <array>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "net_fail.hpp"

namespace ds {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kAvatarBodyLimit = 3 * 1024 * 1024;  // avatar (2 MiB) plus multipart framing
constexpr size_t kBodyLimit = 16 * 1024;              // every JSON route
constexpr size_t kHeaderLimit = 16 * 1024;

// Judged on the normal path, as the router routes it.
size_t body_limit_for(const http::request_parser<http::string_body>& p) {
  std::string path;
  std::map<std::string, std::string> query;
  split_target(p.get().target(), path, query);
  return normal_path(path).value_or(path).starts_with(kApi + "/users/me/avatar") ? kAvatarBodyLimit : kBodyLimit;
}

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
  // Set after the defaults, so a handler's header replaces one of the same name.
  for (const auto& [k, v] : r.headers) res.set(k, v);
  res.keep_alive(keep_alive);
  if (!head) res.body() = r.body;
  res.prepare_payload();
  // A HEAD reply carries no body but must announce the length GET would have. prepare_payload()
  // saw an empty body, so its length is overwritten here: 120 for a 120-byte body.
  if (head) res.content_length(r.body.size());
  return res;
}

}  // namespace

HttpSession::HttpSession(tcp::socket&& sock, FeedLane lane, Services& s, Router& r, Ticket ticket)
    : stream_(std::move(sock)), lane_(lane), s_(s), r_(r), timer_(stream_.get_executor()), ticket_(std::move(ticket)) {
  beast::error_code ec;
  auto ep = stream_.socket().remote_endpoint(ec);
  // If the peer is already gone, remote_ stays empty and loopback_ false, so the caller does not
  // count as local.
  if (!ec) {
    remote_ = ep.address().to_string();
    loopback_ = is_loopback(ep);
  }
}

void HttpSession::run() {
  // Needs a shared_ptr owner already in place, so this cannot be done in the constructor.
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void HttpSession::read() {
  // A parser handles one message, hence a new one per request. buf_ is kept, as it may already
  // hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(kAvatarBodyLimit);  // the largest; lowered below once the route is known
  // One deadline covers the idle wait, the header and the body; it is not renewed between the two
  // reads.
  stream_.expires_after(std::chrono::seconds(60));
  // The header first: the body limit depends on the route.
  http::async_read_header(stream_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->on_read(ec);
    const size_t limit = body_limit_for(*self->parser_);
    // A declared length was checked against the largest limit only.
    if (auto len = self->parser_->content_length(); len && *len > limit) return self->on_read(http::error::body_limit);
    // A chunked body declares no length, so this limit is what stops it while it is being read.
    self->parser_->body_limit(limit);
    http::async_read(self->stream_, self->buf_, *self->parser_,
                     [self](beast::error_code ec2, size_t) { self->on_read(ec2); });
  });
}

void HttpSession::on_read(beast::error_code ec) {
  if (ec == http::error::end_of_stream) {
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    return;
  }
  if (ec == http::error::body_limit) return send(to_beast(fail(413, 413, "请求体过大"), 11, false, false), false);
  if (ec == http::error::header_limit) return send(to_beast(fail(431, 431, "请求头过大"), 11, false, false), false);
  if (ec) return fail(ec, "http read");
  auto req = parser_->release();
  std::string target(req.target());
  auto rq = std::make_shared<Request>();
  split_target(target, rq->path, rq->query);
  // Handlers and the router see the one normal path; one with a dot segment stays as it came,
  // and the router refuses it.
  if (auto normal = normal_path(rq->path)) rq->path = std::move(*normal);

  if (websocket::is_upgrade(req)) {
    if (auto host = req.find(http::field::host); host != req.end() && !r_.host_allowed(host->value()))
      return send(to_beast(fail(421, 421, "主机名不属于本服务"), req.version(), false, false), false);
    if (rq->path == "/ws/feed") return upgrade(std::move(req), rq->query);
    return send(to_beast(fail(404, 404, "接口不存在"), req.version(), false, false), false);
  }

  rq->method = std::string(req.method_string());
  for (const auto& f : req) {
    std::string name(f.name_string());
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    rq->headers[name] = std::string(f.value());
  }
  rq->body = std::move(req.body());
  rq->remote = remote_;
  rq->remote_loopback = loopback_;
  const unsigned version = req.version();
  const bool keep = req.keep_alive();
  const bool head = req.method() == http::verb::head;
  // Handlers may read SQLite, hash a password or read a file: never on this thread.
  s_.run_on_store([self = shared_from_this(), rq, version, keep, head]() mutable {
    Response resp = self->r_.handle(*rq);
    Finish reply = [self, version, keep, head](Response r) {
      auto ex = self->stream_.get_executor();
      net::post(ex, [self, r = std::move(r), version, keep, head] { self->answer(r, version, keep, head); });
    };
    // A password hash answers from its own pool, after the store lane moved on.
    if (resp.later) return std::move(resp.later)(std::move(reply));
    reply(std::move(resp));
  });
}

void HttpSession::upgrade(http::request<http::string_body>&& req, std::map<std::string, std::string>& query) {
  std::string token;
  if (auto it = query.find("token"); it != query.end()) token = it->second;
  // The 60-second request deadline must not apply to a long-lived feed.
  stream_.expires_never();
  // The socket and the ticket leave together; this session must not read or write afterwards.
  auto session = std::make_shared<FeedSession>(stream_.release_socket(), lane_, s_, std::move(*ticket_));
  ticket_.reset();
  auto held = std::make_shared<http::request<http::string_body>>(std::move(req));
  if (token.empty()) return session->start(std::move(*held), false, {});
  // The token is looked up on the store lane; the session starts back on this thread.
  s_.run_on_store([&s = s_, &ioc = lane_.ioc, session = std::move(session), held, token = std::move(token)]() mutable {
    const bool known = s.auth.resolve(token).has_value();
    net::post(ioc, [session = std::move(session), held, known, token = std::move(token)]() mutable {
      session->start(std::move(*held), known, std::move(token));
    });
  });
}

void HttpSession::answer(const Response& resp, unsigned version, bool keep, bool head) {
  auto out = to_beast(resp, version, keep, head);
  if (resp.delay_ms > 0) {
    timer_.expires_after(std::chrono::milliseconds(resp.delay_ms));
    auto held = std::make_shared<Reply>(std::move(out));
    timer_.async_wait(
        [self = shared_from_this(), held, keep](beast::error_code) { self->send(std::move(*held), keep); });
    return;
  }
  send(std::move(out), keep);
}

void HttpSession::send(Reply&& res, bool keep) {
  auto sp = std::make_shared<Reply>(std::move(res));
  http::async_write(stream_, *sp, [self = shared_from_this(), sp, keep](beast::error_code ec, size_t) {
    if (ec) return fail(ec, "http write");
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
void HttpSession::linger() {
  // Each chunk received starts a new two-second wait; silence, an error or the client's close ends
  // the chain.
  stream_.expires_after(std::chrono::seconds(2));
  auto scratch = std::make_shared<std::array<char, 4096>>();
  stream_.async_read_some(net::buffer(*scratch), [self = shared_from_this(), scratch](beast::error_code ec, size_t) {
    if (!ec) self->linger();
  });
}

}  // namespace ds
