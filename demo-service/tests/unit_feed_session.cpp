// A feed socket over real loopback TCP, served by FeedSession on a test-owned io_context.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "feed_session.hpp"
#include "services.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string message(int seq) {
  return "{\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + std::string(1000, 'a' + seq % 26) + "\"}";
}

// With the service's send buffer and the reader's receive buffer at their smallest, a batch of
// 64 one-kilobyte frames never fits at once: the session sends what fits, the rest later. The
// reader must still get every frame whole and in order, and nobody is dropped.
TEST(FeedSession, BatchesThatDoNotFitTheSocketArriveWholeAndInOrder) {
  ds::Config cfg;
  cfg.matches = 8;
  cfg.start_ms = 1780315200000;
  ds::Services s{cfg};
  ds::FeedHub hub;
  std::atomic<size_t> open{0};
  net::io_context ioc;
  ds::WriteRounds rounds(ioc, std::chrono::milliseconds(cfg.feed_round_ms));

  tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  websocket::stream<tcp::socket> client(ioc);
  client.next_layer().open(tcp::v4());
  client.next_layer().set_option(net::socket_base::receive_buffer_size(4096));
  client.next_layer().connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  server.set_option(net::socket_base::send_buffer_size(4096));

  // The upgrade request read as the HTTP session reads it, then handed to the feed session.
  beast::flat_buffer req_buf;
  http::request<http::string_body> req;
  http::async_read(server, req_buf, req, [&](beast::error_code ec, size_t) {
    ASSERT_FALSE(ec) << ec.message();
    auto session =
        std::make_shared<ds::FeedSession>(std::move(server), ds::FeedLane{ioc, hub, rounds}, s, ds::Ticket(open));
    session->start(std::move(req), true, "t");
  });
  bool subscribed = false;
  client.async_handshake("127.0.0.1", "/ws/feed?token=t", [&](beast::error_code ec) {
    ASSERT_FALSE(ec) << ec.message();
    client.async_write(net::buffer(std::string(R"({"op":"sub","ids":["x"]})")),
                       [&](beast::error_code ec2, size_t) { subscribed = !ec2; });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hub.has("x") && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(subscribed && hub.has("x"));

  constexpr int kFrames = 1500;  // 1.5 MB, under the queue bound of 4096 frames
  for (int i = 1; i <= kFrames; ++i) hub.publish("x", ds::text_frame(message(i)));

  int next = 1;
  std::string bad;
  beast::flat_buffer in;
  std::function<void()> read = [&] {
    client.async_read(in, [&](beast::error_code ec, size_t) {
      if (ec) {
        bad = "read failed at frame " + std::to_string(next) + ": " + ec.message();
        return;
      }
      if (beast::buffers_to_string(in.data()) != message(next)) {
        bad = "frame " + std::to_string(next) + " differs";
        return;
      }
      in.consume(in.size());
      if (++next <= kFrames) read();
    });
  };
  read();
  while (next <= kFrames && bad.empty() && std::chrono::steady_clock::now() < deadline)
    ioc.run_one_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bad, "");
  EXPECT_EQ(next, kFrames + 1) << "frames received";
  EXPECT_EQ(hub.connections(), 1u) << "the reader was not dropped";

  beast::error_code ec;
  client.next_layer().close(ec);
  for (int i = 0; i < 20 && hub.connections() > 0; ++i) ioc.run_one_for(std::chrono::milliseconds(50));
  EXPECT_EQ(hub.connections(), 0u);
}

}  // namespace
