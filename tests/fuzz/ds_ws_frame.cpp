// The feed's WebSocket codec: client frames (masking, the three length forms, control and
// continuation frames) and the messages they make, as FeedSession reads its socket, and the
// frames the service sends.
// Input: a byte that sets the payload limit (below 128: the service's 64 KiB; else
// (byte - 128) * 8 bytes, to reach the limit with small inputs), then the bytes of the socket.
//
// Checked: a frame that is read re-encodes, with its mask, to exactly the bytes it was read
// from (the reader refuses every other length form, so there is one encoding), each of its
// prefixes reads as "more"; its opcode is one RFC 6455 names, a control frame is final and at
// most 125 bytes, no payload is over the limit; the messages put together equal the
// concatenation of their frames (a model kept here) and never pass the limit; and the
// service's own frames of each payload carry it unmasked in the shortest length form.
#include <cstdlib>
#include <string>

#include "feed_codec.hpp"
#include "feed_frame.hpp"
#include "fuzz_input.h"

namespace {

constexpr size_t kServiceLimit = 64 * 1024;

// Header of a server frame: opcode, fin, mask bit, payload length, header size.
struct Head {
  int op;
  bool fin, masked;
  uint64_t len;
  size_t size;
};

Head server_head(const std::string& b) {
  if (b.size() < 2) std::abort();
  Head h{b[0] & 0x0F, (b[0] & 0x80) != 0, (b[1] & 0x80) != 0, static_cast<uint64_t>(b[1] & 0x7F), 2};
  if (h.len == 126) {
    h.len = (uint64_t{static_cast<uint8_t>(b[2])} << 8) | static_cast<uint8_t>(b[3]);
    h.size = 4;
    if (h.len < 126) std::abort();
  } else if (h.len == 127) {
    h.len = 0;
    for (int i = 0; i < 8; ++i) h.len = (h.len << 8) | static_cast<uint8_t>(b[2 + i]);
    h.size = 10;
    if (h.len <= 0xFFFF) std::abort();
  }
  return h;
}

void check_server_frames(const std::string& payload) {
  const auto text = ds::text_frame(payload);
  const Head t = server_head(text->bytes);
  if (t.op != ds::ws_op::kText || !t.fin || t.masked || t.len != payload.size() || t.size != text->header ||
      text->payload() != payload)
    std::abort();
  const auto pong = ds::control_frame(ds::ws_op::kPong, payload);
  const Head p = server_head(pong->bytes);
  if (p.op != ds::ws_op::kPong || !p.fin || p.masked || p.len > 125 ||
      pong->payload() != std::string_view(payload).substr(0, 125))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t limit = data[0] < 128 ? kServiceLimit : static_cast<size_t>(data[0] - 128) * 8;
  std::string_view in = zv::fuzz::as_text(data + 1, size - 1);
  ds::MessageAssembly assembly(limit);
  std::string model;  // the message being put together, as the rules say
  bool open = false;
  while (!in.empty()) {
    const ds::ClientFrame f = ds::read_client_frame(in, limit);
    if (f.status == ds::ClientFrame::Status::more) break;
    if (f.status != ds::ClientFrame::Status::ok) break;  // the session closes here
    if (f.size == 0 || f.size > in.size() || f.payload.size() > limit) std::abort();
    const bool control = f.opcode >= 0x8;
    const bool known =
        f.opcode <= ds::ws_op::kBinary || (f.opcode >= ds::ws_op::kClose && f.opcode <= ds::ws_op::kPong);
    if (!known || (control && (!f.fin || f.payload.size() > 125))) std::abort();
    if (ds::client_frame(f.opcode, f.fin, f.mask, f.payload) != in.substr(0, f.size)) std::abort();
    for (size_t cut : {size_t{1}, f.size / 2, f.size - 1})
      if (cut < f.size && ds::read_client_frame(in.substr(0, cut), limit).status != ds::ClientFrame::Status::more)
        std::abort();
    in.remove_prefix(f.size);
    check_server_frames(f.payload);
    if (control) continue;
    // The model: a start inside a message or a continuation outside one is refused, and so is
    // a message over the limit.
    uint16_t want = 0;
    if (f.opcode == ds::ws_op::kContinuation ? !open : open)
      want = 1002;
    else if ((f.opcode == ds::ws_op::kContinuation ? model.size() : 0) + f.payload.size() > limit)
      want = 1009;
    const uint16_t got = assembly.add(f);
    if (got != want) std::abort();
    if (got) break;  // the session closes here
    model = f.opcode == ds::ws_op::kContinuation ? model + f.payload : f.payload;
    open = !f.fin;
    if (assembly.complete() != f.fin) std::abort();
    if (f.fin && (assembly.message() != model || model.size() > limit)) std::abort();
  }
  return 0;
}
