// The feed's WebSocket framing: the frames the service sends and the ones a client sends.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "feed_codec.hpp"
#include "feed_frame.hpp"

namespace ds {
namespace {

// A frame is a whole unmasked text frame: the length takes 7, 16 or 64 bits as it grows.
TEST(FeedFrame, EncodesTheLengthInTheShortestForm) {
  // The sizes sit on both sides of each switch in the length form. 0x81 is the final-frame bit
  // with the text opcode; a second byte of 126 announces a 16-bit length and 127 a 64-bit one,
  // high byte first, so 65536 (0x10000) ends in 1, 0, 0.
  struct Case {
    size_t size;
    std::vector<uint8_t> head;
  } cases[] = {
      {0, {0x81, 0}},
      {125, {0x81, 125}},
      {126, {0x81, 126, 0, 126}},
      {65535, {0x81, 126, 0xFF, 0xFF}},
      {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    auto f = text_frame(std::string(c.size, 'x'), "k");
    // Must hold before the next check, which slices the bytes at this offset.
    ASSERT_EQ(f->header, c.head.size()) << c.size;
    EXPECT_EQ(std::vector<uint8_t>(f->bytes.begin(), f->bytes.begin() + static_cast<long>(f->header)), c.head)
        << c.size;
    EXPECT_EQ(f->payload(), std::string(c.size, 'x'));
    EXPECT_EQ(f->key, "k");
  }
  auto pong = control_frame(ws_op::kPong, std::string(300, 'p'));
  EXPECT_EQ(static_cast<uint8_t>(pong->bytes[0]), 0x8A);
  EXPECT_EQ(pong->payload().size(), 125u) << "a control frame holds at most 125 bytes";
}

// A close frame says its code in network order, then the reason.
TEST(FeedFrame, CloseCarriesItsCodeThenTheReason) {
  auto f = close_frame(ws_close::kPolicy, "unauthorized");
  // The explicit 16 counts 2 header bytes, 2 code bytes (0x03F0 is 1008) and 12 of reason; 0x0E is
  // the 14 after the header.
  EXPECT_EQ(f->bytes, std::string("\x88\x0E\x03\xF0unauthorized", 16));
  EXPECT_EQ(close_payload(ws_close::kTooBig, ""), std::string("\x03\xF1", 2));
}

// Client frames: what a browser sends is read back exactly; every departure from the rules a
// client must follow is a protocol error, and an oversized length is refused before its payload.
TEST(ClientFrames, ReadBackAndRefused) {
  const std::array<uint8_t, 4> mask = {0x12, 0x34, 0x56, 0x78};
  for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    const std::string payload(n, 'q');
    // Only the 126-byte case clears the final bit, so both values get read back.
    const std::string bytes = client_frame(ws_op::kText, n != 126, mask, payload);
    // A client header takes at most 2 + 8 + 4 = 14 bytes, so 20 cuts pass through every header
    // field and, for longer frames, into the payload.
    for (size_t cut = 0; cut < std::min<size_t>(bytes.size(), 20); ++cut)
      EXPECT_EQ(read_client_frame(std::string_view(bytes).substr(0, cut), 1 << 20).status, ClientFrame::Status::more)
          << n << " cut at " << cut;
    // The trailing bytes stand for a following frame: size must stop where this one ends.
    const ClientFrame f = read_client_frame(bytes + "next", 1 << 20);
    ASSERT_EQ(f.status, ClientFrame::Status::ok) << n;
    EXPECT_EQ(f.payload, payload);
    EXPECT_EQ(f.size, bytes.size());
    EXPECT_EQ(f.fin, n != 126);
    // The limit is one byte below the payload, except for the empty payload, which a limit of 0
    // still admits.
    EXPECT_EQ(read_client_frame(bytes, n - (n > 0 ? 1 : 0)).status,
              n > 0 ? ClientFrame::Status::too_big : ClientFrame::Status::ok);
  }
  // The zero padding supplies a mask key and some payload, so a short header is not the reason a
  // frame is turned down.
  auto raw = [](std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s + std::string(8, '\0');
  };
  struct Case {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"unmasked", raw({0x81, 0x01, 'x'})},
      {"reserved bit", raw({0xC1, 0x81, 0, 0, 0, 0, 'x'})},
      {"unknown opcode", raw({0x83, 0x80})},
      {"fragmented ping", raw({0x09, 0x80})},
      {"control over 125 bytes", raw({0x89, 0xFE, 0x00, 0x7E})},
      {"16-bit length for a short payload", raw({0x81, 0xFE, 0x00, 0x05})},
      {"64-bit length for a 16-bit one", raw({0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})},
      {"64-bit length with the top bit", raw({0x81, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})},
  };
  // Several of these declare more payload than they carry, so the error has to come from the
  // header alone, ahead of any wait for more bytes.
  for (const auto& c : bad)
    EXPECT_EQ(read_client_frame(c.bytes, 1 << 20).status, ClientFrame::Status::protocol_error) << c.what;
}

TEST(ClientFrames, FragmentsMakeOneMessageWithinTheLimit) {
  auto frame = [](uint8_t op, bool fin, std::string p) {
    ClientFrame f;
    f.opcode = op;
    f.fin = fin;
    f.payload = std::move(p);
    return f;
  };
  MessageAssembly m(10);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "x")), 1002) << "nothing to continue";
  EXPECT_EQ(m.add(frame(ws_op::kText, false, "abc")), 0);
  EXPECT_FALSE(m.complete());
  // The refused frame leaves the pending "abc" untouched, as the finished message shows.
  EXPECT_EQ(m.add(frame(ws_op::kText, true, "new")), 1002) << "a new message inside one";
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, false, "def")), 0);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "g")), 0);
  ASSERT_TRUE(m.complete());
  EXPECT_EQ(m.message(), "abcdefg");
  // The finished seven bytes no longer count, or 7 + 6 would already pass 10; here 6 fits and 6 +
  // 5 = 11 does not.
  EXPECT_EQ(m.add(frame(ws_op::kText, false, "123456")), 0);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "78901")), 1009) << "over the limit in all";
}

}  // namespace
}  // namespace ds
