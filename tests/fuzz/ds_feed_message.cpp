// Messages a feed client sends over its WebSocket ({"op":"sub"|"unsub","ids":[…]}),
// read and applied to the subscription registry by two sockets in turn.
// Input: messages separated by newlines; the first byte of each picks the socket.
#include <cstdlib>
#include <memory>
#include <string>

#include "feed_hub.hpp"
#include "feed_protocol.hpp"
#include "fuzz_input.h"

namespace {

struct Sink : ds::FeedSink {
  size_t delivered = 0;
  void deliver(const ds::FramePtr&) override { ++delivered; }
  void drop() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ds::FeedHub hub;
  Sink sinks[2];
  hub.attach(&sinks[0], "token-a");
  hub.attach(&sinks[1], "token-b");
  auto messages = zv::fuzz::fields(zv::fuzz::as_text(data, size), "\n", 256);
  for (auto m : messages) {
    if (m.empty()) continue;
    Sink& s = sinks[static_cast<unsigned char>(m.front()) & 1];
    const ds::FeedCommand cmd = ds::read_feed_command(m.substr(1));
    if (cmd.op == ds::FeedCommand::Op::sub) {
      for (const auto& id : hub.subscribe(&s, cmd.ids)) {
        if (id.empty() || id.size() > 64 || !hub.has(id)) std::abort();
        hub.publish(id, ds::text_frame("{}"));
      }
    } else if (cmd.op == ds::FeedCommand::Op::unsub) {
      hub.unsubscribe(&s, cmd.ids);
    }
    if (hub.subscriptions() > 2 * ds::FeedHub::kMaxIdsPerSocket) std::abort();
  }
  hub.detach(&sinks[0]);
  hub.detach(&sinks[1]);
  if (hub.subscriptions() != 0) std::abort();
  return 0;
}
