#pragma once
// One HTTP/1.1 keep-alive connection: reads requests on its io thread, has them answered on the
// store lane (the router and everything that may block), writes the answers, and hands a feed
// upgrade to a FeedSession.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>
#include <string>

#include "conn_ticket.hpp"
#include "feed_session.hpp"
#include "router.hpp"
#include "services.hpp"

namespace ds {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& sock, FeedLane lane, Services& s, Router& r, Ticket ticket);
  void run();

 private:
  using Reply = boost::beast::http::response<boost::beast::http::string_body>;
  void read();
  void on_read(boost::beast::error_code ec);
  void upgrade(boost::beast::http::request<boost::beast::http::string_body>&& req,
               std::map<std::string, std::string>& query);
  void answer(const Response& resp, unsigned version, bool keep, bool head);
  void send(Reply&& res, bool keep);
  void linger();

  boost::beast::tcp_stream stream_;
  FeedLane lane_;
  Services& s_;
  Router& r_;
  boost::asio::steady_timer timer_;
  boost::beast::flat_buffer buf_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<Ticket> ticket_;
  std::string remote_;
  bool loopback_ = false;
};

}  // namespace ds
