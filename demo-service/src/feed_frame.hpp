#pragma once
// A feed message encoded once as a whole WebSocket frame. Server frames are not masked, so
// the same bytes go to every subscriber and one buffer is shared by all their queues.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "feed_codec.hpp"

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
// A close frame with its code and reason.
inline FramePtr close_frame(uint16_t code, std::string_view reason) {
  return control_frame(ws_op::kClose, close_payload(code, reason));
}

}  // namespace ds
