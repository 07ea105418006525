// Bytes on the page link as either end reads them: the host's greeting and
// request frames, the web process's replies, and the split of a stream into
// frames however the socket hands it over.
// Input: a mode byte (bit 0: the limit before a greeting instead of the
// largest frame), eight piece sizes, then the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/link_wire.h"
#include "fuzz_input.h"

namespace wire = zv::bridge::link;

namespace {

// A decoded frame encodes to exactly the bytes it came from.
void check_reencodes(std::string_view payload) {
  const auto same = [&](const std::string& frame) {
    if (frame.size() != 4 + payload.size() || frame.substr(4) != payload || wire::frame_length(frame) != payload.size())
      std::abort();
  };
  wire::Hello h;
  if (wire::decode(payload, h)) same(wire::encode(h));
  wire::Request q;
  if (wire::decode(payload, q)) same(wire::encode(q));
  wire::Reply a;
  if (wire::decode(payload, a)) {
    same(wire::encode(a));
    if (wire::payload_size(a) != payload.size()) std::abort();
  }
  // The kind byte decides: no payload is two kinds of frame.
  if (int(wire::decode(payload, h)) + int(wire::decode(payload, q)) + int(wire::decode(payload, a)) > 1) std::abort();
}

struct Split {
  std::vector<std::string> frames;
  bool ok = true;
};

// The host's way: the first frame may be no larger than a greeting when
// `hello_first`, any later one up to the largest frame once a greeting came.
template <typename Feed>
Split split(Feed&& feed, bool hello_first) {
  Split out;
  std::string in;
  bool greeted = !hello_first;
  const auto limit = [&] { return greeted ? wire::kMaxFrame : wire::kMaxHello; };
  const auto take = [&](std::string_view payload) {
    if (payload.size() > limit()) std::abort();  // over the limit, yet handed on
    out.frames.emplace_back(payload);
    wire::Hello h;
    if (!greeted && wire::decode(payload, h)) greeted = true;
    return true;
  };
  feed([&](std::string_view piece) {
    in.append(piece);
    if (!wire::take_frames(in, take, limit)) out.ok = false;
    return out.ok;
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const bool hello_first = data[0] & 1;
  const uint8_t* pieces = data + 1;
  const std::string_view stream = zv::fuzz::as_text(data + 9, size - 9);

  check_reencodes(stream);

  const Split whole = split([&](auto&& give) { give(stream); }, hello_first);
  for (const auto& f : whole.frames) check_reencodes(f);
  const Split chunked = split(
      [&](auto&& give) {
        size_t at = 0;
        for (size_t k = 0; at < stream.size(); ++k) {
          const size_t n = std::min<size_t>(pieces[k % 8] % 64 + 1, stream.size() - at);
          if (!give(stream.substr(at, n))) return;
          at += n;
        }
      },
      hello_first);
  if (chunked.frames != whole.frames || chunked.ok != whole.ok) std::abort();

  // The web process's reader: the replies of the stream in order, and a stop
  // at the first frame that is no reply.
  std::string in(stream);
  std::vector<std::string> settled;
  const bool replies_ok = wire::take_replies(in, [&](wire::Reply r) { settled.push_back(wire::encode(r).substr(4)); });
  std::vector<std::string> expected;
  bool expected_ok = true;
  {
    std::string all(stream);
    wire::take_frames(all, [&](std::string_view p) {
      wire::Reply r;
      if (!wire::decode(p, r)) return expected_ok = false;
      expected.emplace_back(p);
      return true;
    });
  }
  if (settled != expected) std::abort();
  if (!expected_ok && replies_ok) std::abort();

  // Through a real socket with the greeting's cap: never more buffered than it.
  static int fds[2] = {-1, -1};
  if (fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const size_t most = 4 + size_t(hello_first ? wire::kMaxHello : wire::kMaxFrame);
  std::string buffered;
  std::vector<std::string> got;
  bool sock_ok = true;
  size_t at = 0;
  for (size_t k = 0; sock_ok && at < stream.size(); ++k) {
    const size_t n = std::min<size_t>((pieces[k % 8] + 1) * 16, stream.size() - at);
    if (::send(fds[0], stream.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) std::abort();
    at += n;
    // Read until the socket is empty, as the readiness of the descriptor would
    // have it: a buffer filled up to the cap may have more waiting behind it.
    for (;;) {
      if (!wire::receive_available(fds[1], buffered, most)) std::abort();
      if (buffered.size() > most) std::abort();
      const bool full = buffered.size() == most;
      sock_ok = wire::take_frames(
          buffered, [&](std::string_view p) { return got.emplace_back(p), true; },
          [&] { return static_cast<std::uint32_t>(most - 4); });
      if (!sock_ok || !full) break;
    }
  }
  char sink[4096];
  while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  // The same frames as the split in memory with that limit throughout.
  std::string mem(stream);
  std::vector<std::string> mem_frames;
  const bool mem_ok = wire::take_frames(
      mem, [&](std::string_view p) { return mem_frames.emplace_back(p), true; },
      [&] { return static_cast<std::uint32_t>(most - 4); });
  if (got != mem_frames || sock_ok != mem_ok) std::abort();
  return 0;
}
