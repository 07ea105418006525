/*
 * Builds a WebSocket frame in one buffer, header first and payload behind it, for both text and
 * control messages.
 */
#include "feed_frame.hpp"

namespace ds {

namespace {
std::shared_ptr<FeedFrame> encode(uint8_t opcode, std::string_view payload) {
  auto f = std::make_shared<FeedFrame>();
  const uint64_t n = payload.size();
  std::string& b = f->bytes;
  b.reserve(payload.size() + 10);
  b.push_back(static_cast<char>(0x80 | opcode));  // FIN: always one frame per message
  // The length takes the shortest form: 100 is one byte, 300 becomes 126, 1, 44, and anything
  // above 65535 uses 127 and eight bytes, high byte first.
  if (n < 126) {
    b.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    b.push_back(126);
    b.push_back(static_cast<char>(n >> 8));
    b.push_back(static_cast<char>(n & 0xFF));
  } else {
    b.push_back(127);
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  f->header = b.size();
  b.append(payload);
  return f;
}
}  // namespace

FramePtr text_frame(std::string_view payload, std::string key) {
  auto f = encode(ws_op::kText, payload);
  f->key = std::move(key);
  return f;
}

FramePtr control_frame(uint8_t opcode, std::string_view payload) {
  return encode(opcode, payload.substr(0, 125));
}

}  // namespace ds
