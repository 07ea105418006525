#pragma once
// How the sockets' sessions end on an error: the ways a peer leaves or misbehaves are part of
// serving (it closed, reset, timed out, sent what is not HTTP or WebSocket, or we cancelled),
// and pass in silence; anything else is the service's own trouble and is logged.
#include <boost/beast/core/error.hpp>
#include <string_view>

namespace ds {

bool expected_error(const boost::beast::error_code& ec);

// Logs `what: cause` on stderr unless the error is an expected one.
void fail(const boost::beast::error_code& ec, std::string_view what);

}  // namespace ds
