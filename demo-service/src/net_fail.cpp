#include "net_fail.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <iostream>
#include <string>

namespace ds {

namespace net = boost::asio;
namespace beast = boost::beast;

bool expected_error(const beast::error_code& ec) {
  if (!ec) return true;
  // What a peer sent that is not HTTP or WebSocket: answered with a status or a close, or the
  // connection simply ends.
  if (ec.category() == beast::http::make_error_code(beast::http::error::end_of_stream).category() ||
      ec.category() == beast::websocket::make_error_code(beast::websocket::error::closed).category())
    return true;
  return ec == net::error::eof || ec == net::error::operation_aborted || ec == net::error::connection_reset ||
         ec == net::error::connection_aborted || ec == net::error::broken_pipe || ec == net::error::not_connected ||
         ec == net::error::shut_down || ec == net::error::timed_out || ec == beast::error::timeout;
}

void fail(const beast::error_code& ec, std::string_view what) {
  if (expected_error(ec)) return;
  // One write, so that lines from several io threads do not interleave.
  std::string line = "zentrovia-demo-service: ";
  line.append(what).append(": ").append(ec.message()).append("\n");
  std::cerr << line << std::flush;
}

}  // namespace ds
