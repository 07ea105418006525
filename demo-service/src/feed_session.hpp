#pragma once
// A live feed connection. Beast answers the WebSocket handshake; after it the session speaks
// the frames itself on the bare socket, so that frames encoded once can be shared and all of a
// socket's waiting frames leave in one gather write.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "conn_ticket.hpp"
#include "feed_hub.hpp"
#include "feed_pacing.hpp"
#include "services.hpp"

namespace ds {

// What one io thread gives its feed sockets.
struct FeedLane {
  boost::asio::io_context& ioc;
  FeedHub& hub;
  WriteRounds& rounds;
};

class FeedSession : public std::enable_shared_from_this<FeedSession>, public FeedSink, public PacedWriter {
 public:
  FeedSession(boost::asio::ip::tcp::socket&& sock, FeedLane lane, Services& s, Ticket ticket);
  ~FeedSession() override;

  // Completes the handshake of `req`; then serves the feed or, without an account, says why and closes.
  void start(boost::beast::http::request<boost::beast::http::string_body> req, bool authorized, std::string token);

  void deliver(const FramePtr& frame) override;
  void drop() override;
  void write_round() override;

 private:
  void read();
  bool parse();  // false: stop reading
  void on_frame(ClientFrame&& f);
  bool behind(std::chrono::steady_clock::time_point born) const;  // a reader too slow to keep
  void arm();                                                     // the timer of the idle and close waits
  void on_timer();
  void on_message(const std::string& text);
  void send_now(FramePtr f);  // control frames and replies: not paced, never replaced
  void write();
  bool written();
  void write_failed(const boost::beast::error_code& ec);  // the batch is dropped with the socket
  void close_after_writes();
  void finish();

  struct Pending {
    FramePtr frame;
    size_t seq;
  };
  boost::asio::ip::tcp::socket sock_;
  FeedLane lane_;
  Services& s_;
  Ticket ticket_;
  std::string token_;
  boost::beast::flat_buffer in_;
  MessageAssembly message_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point heard_{};       // the peer's last frame (or the handshake)
  std::chrono::steady_clock::time_point close_sent_{};  // when we said we close
  bool pinged_ = false;                                 // since heard_
  std::deque<Pending> queue_;                           // waiting frames, oldest first
  std::unordered_map<std::string, size_t> keyed_;       // key → seq of its waiting frame
  size_t next_seq_ = 0;
  std::vector<FramePtr> writing_;  // the frames of the write in flight
  std::vector<boost::asio::const_buffer> buffers_;
  std::chrono::steady_clock::time_point write_started_{};
  bool attached_ = false, in_round_ = false, closing_ = false, close_when_sent_ = false;
};

}  // namespace ds
