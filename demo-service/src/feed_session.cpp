#include "feed_session.hpp"

#include <boost/beast/websocket.hpp>
#include <span>

#include "feed_protocol.hpp"
#include "feed_publisher.hpp"
#include "net_fail.hpp"

namespace ds {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr size_t kMaxMessage = 64 * 1024;  // what a client may send in one message
constexpr size_t kMaxBatch = 64;           // frames per gather write (the socket's iovec budget)
// After our close, how long the peer has to answer with its own before the socket is dropped.
constexpr std::chrono::seconds kCloseWait{5};
}  // namespace

FeedSession::FeedSession(tcp::socket&& sock, FeedLane lane, Services& s, Ticket ticket)
    : sock_(std::move(sock)), lane_(lane), s_(s), ticket_(std::move(ticket)), message_(kMaxMessage), timer_(lane.ioc) {}

FeedSession::~FeedSession() {
  if (attached_) lane_.hub.detach(this);
}

void FeedSession::start(http::request<http::string_body> req, bool authorized, std::string token) {
  token_ = std::move(token);
  auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(sock_));
  ws->set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
  ws->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "zentrovia-demo-service"); }));
  ws->async_accept(req, [self = shared_from_this(), ws, authorized](beast::error_code ec) {
    if (ec) return fail(ec, "feed handshake");
    self->sock_ = beast::get_lowest_layer(*ws).release_socket();
    beast::error_code nb;
    self->sock_.non_blocking(true, nb);  // write() tries each batch at once
    self->heard_ = std::chrono::steady_clock::now();
    self->arm();
    if (!authorized) {
      // Tell the client why, then close; no reconnection is expected.
      self->send_now(text_frame(R"({"error":"unauthorized"})"));
      self->send_now(close_frame(ws_close::kPolicy, "unauthorized"));
      self->close_after_writes();
    } else {
      self->attached_ = true;
      self->lane_.hub.attach(self.get(), self->token_);
    }
    self->read();
  });
}

void FeedSession::read() {
  sock_.async_read_some(in_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, size_t n) {
    if (ec) {
      fail(ec, "feed read");
      return self->finish();
    }
    self->in_.commit(n);
    if (self->parse()) self->read();
  });
}

bool FeedSession::parse() {
  for (;;) {
    const std::string_view data(static_cast<const char*>(in_.data().data()), in_.size());
    ClientFrame f = read_client_frame(data, kMaxMessage);
    if (f.status == ClientFrame::Status::more) return true;
    if (f.status != ClientFrame::Status::ok) {
      const bool big = f.status == ClientFrame::Status::too_big;
      send_now(
          close_frame(big ? ws_close::kTooBig : ws_close::kProtocolError, big ? "message too big" : "protocol error"));
      close_after_writes();
      return false;
    }
    in_.consume(f.size);
    heard_ = std::chrono::steady_clock::now();  // any frame, a ping or pong too, shows the peer is there
    pinged_ = false;
    on_frame(std::move(f));
    if (closing_) return false;
  }
}

void FeedSession::on_frame(ClientFrame&& f) {
  auto protocol_error = [this](uint16_t code, const char* why) {
    send_now(close_frame(code, why));
    close_after_writes();
  };
  if (close_when_sent_) return;  // after a close only the peer's close matters, and it needs no answer
  if (f.opcode == ws_op::kClose) {
    send_now(control_frame(ws_op::kClose, f.payload.substr(0, 2)));
    close_after_writes();
    return;
  }
  if (f.opcode == ws_op::kPing) {
    // A pong waits in the queue like any frame: a peer that pings and never reads is dropped
    // by the same bound as one that does not read the feed.
    if (behind(std::chrono::steady_clock::now())) return drop();
    send_now(control_frame(ws_op::kPong, f.payload));
    return;
  }
  if (f.opcode == ws_op::kPong) return;
  if (uint16_t code = message_.add(f))
    return protocol_error(code, code == ws_close::kTooBig ? "message too big" : "bad fragment");
  if (message_.complete()) on_message(message_.message());
}

void FeedSession::on_message(const std::string& text) {
  if (!attached_) return;
  const FeedCommand cmd = read_feed_command(text);
  if (cmd.op == FeedCommand::Op::unsub) {
    lane_.hub.unsubscribe(this, cmd.ids);
    return;
  }
  if (cmd.op != FeedCommand::Op::sub) return;
  auto added = lane_.hub.subscribe(this, cmd.ids);
  if (added.empty()) return;
  // The current state of the matches in play, so that a new subscriber need not wait a minute.
  send_live_snapshot(s_, lane_.ioc, weak_from_this(), std::move(added));
}

void FeedSession::deliver(const FramePtr& frame) {
  if (closing_ || close_when_sent_ || !attached_) return;
  const FeedFrame& f = *frame;
  if (behind(f.born)) {
    drop();
    return;
  }
  if (!f.key.empty()) {
    auto [it, fresh] = keyed_.try_emplace(f.key, next_seq_);
    if (!fresh) {  // the newest state replaces the waiting one in its place
      queue_[it->second - queue_.front().seq].frame = frame;
      return;
    }
  }
  queue_.push_back({frame, next_seq_++});
  if (writing_.empty() && !in_round_) {
    in_round_ = true;
    lane_.rounds.want(shared_from_this());
  }
}

// A reader that cannot keep up is dropped rather than allowed to grow memory or read old news:
// bounded by the frames waiting and by the age of the oldest one (or of the write in flight).
bool FeedSession::behind(std::chrono::steady_clock::time_point born) const {
  const auto max_age = std::chrono::milliseconds(s_.cfg.feed_max_age_ms);
  return (!queue_.empty() &&
          (queue_.size() >= s_.cfg.feed_queue_limit || born - queue_.front().frame->born > max_age)) ||
         (!writing_.empty() && born - write_started_ > max_age);
}

// A peer silent for half the idle time is pinged (a browser answers by itself); silent for all
// of it, it is told we close. After our close it has kCloseWait to answer before the socket goes.
void FeedSession::arm() {
  const auto idle = std::chrono::milliseconds(s_.cfg.feed_idle_ms);
  timer_.expires_at(close_when_sent_ ? close_sent_ + kCloseWait : heard_ + (pinged_ ? idle : idle / 2));
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->on_timer();
  });
}

void FeedSession::on_timer() {
  if (closing_) return;
  const auto now = std::chrono::steady_clock::now();
  const auto idle = std::chrono::milliseconds(s_.cfg.feed_idle_ms);
  if (close_when_sent_) {
    if (now >= close_sent_ + kCloseWait) return finish();
  } else if (now >= heard_ + idle && pinged_) {
    send_now(close_frame(ws_close::kGoingAway, "idle"));
    return close_after_writes();
  } else if (now >= heard_ + idle / 2 && !pinged_) {
    pinged_ = true;
    send_now(control_frame(ws_op::kPing, {}));
  }
  arm();
}

void FeedSession::write_round() {
  in_round_ = false;
  write();
}

void FeedSession::send_now(FramePtr f) {
  if (closing_) return;
  queue_.push_back({std::move(f), next_seq_++});
  write();
}

void FeedSession::write() {
  while (writing_.empty() && !queue_.empty() && !closing_) {
    const size_t n = std::min(queue_.size(), kMaxBatch);
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
      Pending& p = queue_.front();
      if (!p.frame->key.empty())
        if (auto it = keyed_.find(p.frame->key); it != keyed_.end() && it->second == p.seq) keyed_.erase(it);
      buffers_.emplace_back(p.frame->bytes.data(), p.frame->bytes.size());
      bytes += p.frame->bytes.size();
      writing_.push_back(std::move(p.frame));
      queue_.pop_front();
    }
    write_started_ = std::chrono::steady_clock::now();
    // A reader that keeps up has room for the whole batch: sent here, on the non-blocking
    // socket, without an asynchronous write (its allocation, a copy of the buffer list and a
    // completion handler for every socket of every round). What does not fit goes the usual way.
    beast::error_code ec;
    size_t sent = sock_.write_some(std::span<const net::const_buffer>(buffers_), ec);
    if (ec == net::error::would_block || ec == net::error::try_again) {
      ec = {};
      sent = 0;
    }
    if (!ec && sent == bytes) {
      if (!written()) return;
      continue;
    }
    if (ec) return write_failed(ec);
    size_t skip = 0;  // the buffers sent whole, then what was sent of the next
    while (sent >= buffers_[skip].size()) sent -= buffers_[skip++].size();
    buffers_[skip] += sent;
    net::async_write(sock_, std::span<const net::const_buffer>(buffers_).subspan(skip),
                     [self = shared_from_this()](beast::error_code e, size_t) {
                       if (e) return self->write_failed(e);
                       if (self->written()) self->write();
                     });
    return;
  }
}

void FeedSession::write_failed(const beast::error_code& ec) {
  fail(ec, "feed write");
  buffers_.clear();
  writing_.clear();
  finish();
}

// After a whole batch went out; true when the next batch is to be written at once.
bool FeedSession::written() {
  buffers_.clear();
  writing_.clear();
  if (queue_.empty()) {
    if (close_when_sent_) {
      // Our close is out; the peer answers and closes, which ends the read loop.
      beast::error_code e;
      sock_.shutdown(tcp::socket::shutdown_send, e);
    }
    return false;
  }
  // A full batch waiting (a fast sender) goes at once; a few frames leave with the next round,
  // together with what comes until then: writing again at once meant a write for every frame or
  // two on a busy server.
  if (close_when_sent_ || queue_.size() >= kMaxBatch) return true;
  if (!in_round_) {
    in_round_ = true;
    lane_.rounds.want(shared_from_this());
  }
  return false;
}

void FeedSession::close_after_writes() {
  if (!close_when_sent_) {
    close_when_sent_ = true;
    close_sent_ = std::chrono::steady_clock::now();
    arm();
  }
  if (attached_) {
    attached_ = false;
    lane_.hub.detach(this);
  }
  if (writing_.empty() && queue_.empty()) {
    beast::error_code e;
    sock_.shutdown(tcp::socket::shutdown_send, e);
  }
}

void FeedSession::drop() {
  if (closing_) return;
  finish();
}

void FeedSession::finish() {
  closing_ = true;
  if (attached_) {
    attached_ = false;
    lane_.hub.detach(this);
  }
  queue_.clear();
  keyed_.clear();
  timer_.cancel();
  beast::error_code e;
  sock_.shutdown(tcp::socket::shutdown_both, e);
  sock_.close(e);
}

}  // namespace ds
