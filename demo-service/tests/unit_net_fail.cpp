// Which socket errors end a session in silence and which are logged.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "net_fail.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;

// Rows come from four error enums (asio, beast core, http and websocket) that all convert to one
// error_code type, so a single table covers them. Rows use EXPECT, so a wrong one does not hide
// the rows after it.
TEST(NetFail, ThePeersWaysOfLeavingPassTheRestIsLogged) {
  struct Case {
    beast::error_code ec;
    bool expected;
  } cases[] = {
      {net::error::eof, true},
      {net::error::operation_aborted, true},
      {net::error::connection_reset, true},
      {net::error::connection_aborted, true},
      {net::error::broken_pipe, true},
      {net::error::not_connected, true},
      {net::error::timed_out, true},
      {beast::error::timeout, true},
      {beast::http::error::end_of_stream, true},
      {beast::http::error::bad_method, true},
      {beast::websocket::error::closed, true},
      {beast::websocket::error::no_sec_key, true},
      {net::error::no_buffer_space, false},
      {net::error::no_descriptors, false},
      {net::error::access_denied, false},
      {net::error::bad_descriptor, false},
  };
  for (const auto& c : cases) {
    // The message is printed on failure because it is what tells the rows apart in the output.
    EXPECT_EQ(ds::expected_error(c.ec), c.expected) << c.ec.message();
    // The capture wraps this one call, so stderr holds just what fail() wrote for this row.
    testing::internal::CaptureStderr();
    ds::fail(c.ec, "feed write");
    const std::string logged = testing::internal::GetCapturedStderr();
    // The whole text is compared: an expected error must write nothing at all, and the others
    // exactly one line with the given context and the error's message.
    EXPECT_EQ(logged, c.expected ? "" : "zentrovia-demo-service: feed write: " + c.ec.message() + "\n")
        << c.ec.message();
  }
}

}  // namespace
