#pragma once
// A feed message encoded once as a whole WebSocket frame. Server frames are not masked, so
// the same bytes go to every subscriber and one buffer is shared by all their queues.
// Also the reading side: the frames a client sends, and the messages they make.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ds {

struct FeedFrame {
  std::string bytes;  // header and payload
  size_t header = 0;
  // Updates with the same non-empty key replace each other in a slow socket's queue (the newest
  // wins); an empty key is never replaced.
  std::string key;
  std::chrono::steady_clock::time_point born = std::chrono::steady_clock::now();

  std::string_view payload() const { return std::string_view(bytes).substr(header); }
};
using FramePtr = std::shared_ptr<const FeedFrame>;

// A text message as one final frame.
FramePtr text_frame(std::string_view payload, std::string key = {});
// A control frame (ping, pong, close); the payload is cut to the 125 bytes a control frame may hold.
FramePtr control_frame(uint8_t opcode, std::string_view payload);

namespace ws_op {
inline constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
}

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
