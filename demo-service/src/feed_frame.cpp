/*
 * Builds whole frames in one buffer, recording where the header ends so that payload() can find
 * the rest.
 */
#include "feed_frame.hpp"

namespace ds {

namespace {
std::shared_ptr<FeedFrame> encode(uint8_t opcode, std::string_view payload) {
  auto f = std::make_shared<FeedFrame>();
  // Ten bytes is the longest unmasked header: two fixed and eight of length.
  f->bytes.reserve(payload.size() + 10);
  append_frame_head(f->bytes, opcode, true, payload.size());  // always one frame per message
  f->header = f->bytes.size();
  f->bytes.append(payload);
  return f;
}
}  // namespace

FramePtr text_frame(std::string_view payload, std::string key) {
  auto f = encode(ws_op::kText, payload);
  f->key = std::move(key);
  return f;
}

FramePtr control_frame(uint8_t opcode, std::string_view payload) { return encode(opcode, payload.substr(0, 125)); }

}  // namespace ds
