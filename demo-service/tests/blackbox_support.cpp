// The black-box tests' HTTP and WebSocket clients: Beast's templates are
// compiled here once instead of in every test file.
#include "blackbox_support.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace bb {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Makes one blocking exchange on a connection of its own. Connect, write and read errors leave as
// exceptions, while an HTTP error status such as 413 comes back in the Reply for the test to
// check.
Reply request(int port, const std::string& method, const std::string& target, const std::string& body,
              const std::string& token, std::map<std::string, std::string> extra) {
  net::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  set_timeouts(sock.native_handle(), 8000);
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  if (!body.empty() && !extra.count("Content-Type")) req.set(http::field::content_type, "application/json");
  // Applied after the defaults, and set replaces a field of the same name, so the caller's value
  // wins.
  for (auto& [k, v] : extra) req.set(k, v);
  req.body() = body;
  // Derives Content-Length from the body, so it has to come after the body is assigned.
  req.prepare_payload();
  http::write(sock, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> p;
  p.body_limit(64 * 1024 * 1024);
  if (method == "HEAD") p.skip(true);  // a HEAD reply announces a length it does not send
  http::read(sock, buf, p);
  auto res = p.release();
  Reply r;
  r.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    // Names are lowered so that lookups like "retry-after" match whatever case the server sends;
    // of a repeated header the last value stays.
    std::string n(f.name_string());
    for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    r.headers[n] = std::string(f.value());
  }
  r.body = res.body();
  // With exceptions off, a body that isn't JSON gives a discarded value instead of a throw.
  r.j = json::parse(r.body, nullptr, false);
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_both, ec);
  return r;
}

int connect_raw(int port) {
  net::io_context ioc;
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  // release() gives up ownership, otherwise the socket's destructor would close the descriptor on
  // return.
  return s.release();
}

// State that outlives a single call, because a pending read's handler refers to it. closed is set
// only when a read fails, so a dropped connection shows up only once next_within has run.
struct WsClient::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buf;
  json result;
  bool reading = false, done = false, closed = false;
};

WsClient::WsClient(int port, const std::string& token) : impl_(std::make_unique<Impl>()) {
  impl_->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  impl_->ws.handshake("127.0.0.1", "/ws/feed?token=" + token);
}

WsClient::~WsClient() = default;

// The temporary string lives until this blocking write returns.
void WsClient::send(const json& j) { impl_->ws.write(net::buffer(j.dump())); }

bool WsClient::closed() const { return impl_->closed; }

std::optional<json> WsClient::next_within(int ms) {
  Impl& s = *impl_;
  if (s.closed) return std::nullopt;
  // Starts a read only if none is pending; after a timeout the next call picks up the earlier one.
  if (!s.reading) {
    s.reading = true;
    s.done = false;
    s.ws.async_read(s.buf, [&s](beast::error_code ec, size_t) {
      s.done = true;
      s.reading = false;
      if (ec) {
        s.closed = true;
        return;
      }
      s.result = json::parse(beast::buffers_to_string(s.buf.data()), nullptr, false);
      // Reads append to the buffer, so the consumed message must go before the next.
      s.buf.consume(s.buf.size());
    });
  }
  // A context that ran out of work stays stopped, and would run no handlers without this.
  s.ioc.restart();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!s.done && std::chrono::steady_clock::now() < end) s.ioc.run_one_until(end);
  if (!s.done || s.closed) return std::nullopt;
  return s.result;
}

std::optional<json> WsClient::wait_for(const std::function<bool(const json&)>& pred, int max_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (!closed()) {
    // The budget covers all messages together: with max_ms 1000, an unmatched message at 300 ms
    // leaves about 700. Unmatched messages are dropped.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    auto m = next_within(static_cast<int>(left));
    if (m && pred(*m)) return m;
  }
  return std::nullopt;
}

}  // namespace bb
