#pragma once
// The feed's WebSocket framing (RFC 6455) on bare bytes: the header of a frame the service
// sends, the frames a client sends and the messages they make, and the body of a close frame.
// No socket here: the session reads and writes, this only encodes and decodes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ds {

namespace ws_op {
inline constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
}

// The close codes the feed gives.
namespace ws_close {
inline constexpr uint16_t kGoingAway = 1001, kProtocolError = 1002, kPolicy = 1008, kTooBig = 1009;
}

// Appends the header of an unmasked frame whose payload is `length` bytes, the length in the
// shortest of its three forms.
void append_frame_head(std::string& out, uint8_t opcode, bool fin, uint64_t length);

// A close frame's body: the code in network order, then the reason.
std::string close_payload(uint16_t code, std::string_view reason);

// One frame a client sent, unmasked.
struct ClientFrame {
  enum class Status { more, ok, protocol_error, too_big };
  Status status = Status::more;
  uint8_t opcode = 0;
  bool fin = false;
  std::array<uint8_t, 4> mask{};
  std::string payload;
  size_t size = 0;  // bytes of the frame in the input: header, mask and payload
};

// Reads the frame at the start of `in` (`more` until it is all there). A client masks every
// frame, sets no reserved bit (no extension is agreed), writes its length in the shortest form,
// sends control frames whole and of at most 125 bytes, and uses only the opcodes RFC 6455 names;
// anything else is a protocol error. A payload over `max_payload` is `too_big` as soon as its
// length is read, before any of it arrives.
ClientFrame read_client_frame(std::string_view in, size_t max_payload);

// The frame as a client sends it, with that mask: read_client_frame gives back what went in.
std::string client_frame(uint8_t opcode, bool fin, std::array<uint8_t, 4> mask, std::string_view payload);

// Puts a client's fragmented messages together, one data frame (text, binary, continuation)
// at a time. add() gives 0 when the frame was taken (message() is then the whole message once
// the final frame came), or the close code: 1002 for a continuation with nothing to continue or
// a new message inside one, 1009 when the message grows over `max`.
class MessageAssembly {
 public:
  explicit MessageAssembly(size_t max) : max_(max) {}
  uint16_t add(const ClientFrame& f);
  bool complete() const { return complete_; }
  const std::string& message() const { return text_; }

 private:
  size_t max_;
  std::string text_;
  bool open_ = false, complete_ = false;
};

}  // namespace ds
