/*
 * Encodes and decodes WebSocket frames on plain byte strings and joins fragments into messages.
 * Both frame writers share one header function; the client one adds the mask afterwards. A frame
 * read as ok carries its size, which tells how much input it used up. Only data frames belong in
 * MessageAssembly, which answers a control frame with 1002.
 */
#include "feed_codec.hpp"

#include <algorithm>

namespace ds {

// A length of 300 is written as 126, 1, 44, because 1 * 256 + 44 = 300.
void append_frame_head(std::string& out, uint8_t opcode, bool fin, uint64_t n) {
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(127);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
}

std::string close_payload(uint16_t code, std::string_view reason) {
  std::string p;
  p.push_back(static_cast<char>(code >> 8));
  p.push_back(static_cast<char>(code & 0xFF));
  p.append(reason);
  return p;
}

ClientFrame read_client_frame(std::string_view in, size_t max_payload) {
  ClientFrame f;
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  if (n < 2) return f;
  f.fin = p[0] & 0x80;
  f.opcode = p[0] & 0x0F;
  const bool control = f.opcode >= 0x8;
  const bool known = f.opcode <= ws_op::kBinary || (f.opcode >= ws_op::kClose && f.opcode <= ws_op::kPong);
  // The 125 limit also rules out the extended length markers 126 and 127 on control frames.
  if ((p[0] & 0x70) || !(p[1] & 0x80) || !known || (control && (!f.fin || (p[1] & 0x7F) > 125))) {
    f.status = ClientFrame::Status::protocol_error;
    return f;
  }
  uint64_t len = p[1] & 0x7F;
  size_t head = 2;
  if (len == 126) {
    if (n < 4) return f;
    len = (uint64_t{p[2]} << 8) | p[3];
    head = 4;
    if (len < 126) f.status = ClientFrame::Status::protocol_error;
  } else if (len == 127) {
    if (n < 10) return f;
    len = 0;
    for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
    head = 10;
    // The top bit is never set, and the long form only for what the short ones cannot hold.
    if (len <= 0xFFFF || (len >> 63)) f.status = ClientFrame::Status::protocol_error;
  }
  if (f.status == ClientFrame::Status::protocol_error) return f;
  if (len > max_payload) {
    f.status = ClientFrame::Status::too_big;
    return f;
  }
  // Subtracting from n, which is at least head here, avoids the overflow that adding up a client's
  // length could cause. Nothing is allocated for the payload until all of it is there.
  if (n - head < 4 || n - head - 4 < len) return f;
  std::copy(p + head, p + head + 4, f.mask.begin());
  const uint8_t* data = p + head + 4;
  f.payload.resize(static_cast<size_t>(len));
  for (size_t i = 0; i < len; ++i) f.payload[i] = static_cast<char>(data[i] ^ f.mask[i & 3]);
  f.size = head + 4 + static_cast<size_t>(len);
  f.status = ClientFrame::Status::ok;
  return f;
}

std::string client_frame(uint8_t opcode, bool fin, std::array<uint8_t, 4> mask, std::string_view payload) {
  std::string b;
  // 14 is the longest header, 10 bytes, plus the 4 of the mask.
  b.reserve(payload.size() + 14);
  append_frame_head(b, opcode, fin, payload.size());
  // The header starts at byte 0 of an empty string, so byte 1 holds the length; 5 becomes 0x85.
  b[1] = static_cast<char>(b[1] | 0x80);
  b.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  for (size_t i = 0; i < payload.size(); ++i)
    b.push_back(static_cast<char>(payload[i] ^ static_cast<char>(mask[i & 3])));
  return b;
}

uint16_t MessageAssembly::add(const ClientFrame& f) {
  // A finished message stays readable until the next frame comes in, and is cleared only then.
  if (complete_) {
    complete_ = false;
    text_.clear();
  }
  if (f.opcode == ws_op::kText || f.opcode == ws_op::kBinary) {
    if (open_) return ws_close::kProtocolError;
    text_ = f.payload;
  } else if (f.opcode == ws_op::kContinuation) {
    if (!open_) return ws_close::kProtocolError;
    // Compares with the room left before appending: with max_ 10 and 8 bytes held, a fragment of 3
    // exceeds 2 and gives 1009.
    if (f.payload.size() > max_ - std::min(max_, text_.size())) return ws_close::kTooBig;
    text_ += f.payload;
  } else {
    return ws_close::kProtocolError;
  }
  if (text_.size() > max_) return ws_close::kTooBig;
  open_ = !f.fin;
  complete_ = f.fin;
  return 0;
}

}  // namespace ds
