#pragma once
// Frames of the page link: the web process's short way to the relay (a Unix
// socket between the page's process and the host, beside WebKit's own
// messages). Header-only: the web process extension has no other part of the
// host. Every frame is a little-endian u32 length and that many bytes.
// Both ends use the socket helpers at the end (non-blocking sockets).
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zv::bridge::link {

// Raised whenever a frame changes shape; both sides refuse a different one.
inline constexpr std::uint32_t kVersion = 1;
// Relay bodies are JSON lists and records; anything larger is not ours.
inline constexpr std::uint32_t kMaxFrame = 32u << 20;
// Before its greeting a peer may send no frame larger than a greeting (a 64
// byte secret and a little more): nobody unheard fills the host's memory.
inline constexpr std::uint32_t kMaxHello = 256;

// The failure text of a reply that would not fit in a frame.
inline constexpr std::string_view kReplyTooLarge = "request: reply too large";
// The failure text of a request the host refused before relaying it because it
// does not know the page yet: the page sends it the other way.
inline constexpr std::string_view kPageUnknown = "relay link: page not known";

enum class Kind : std::uint8_t { Hello = 'H', Request = 'R', Reply = 'A' };

// The first frame on a connection: who is speaking and the host's secret.
struct Hello {
  std::uint32_t version = kVersion;
  std::string secret;
};

struct Request {
  std::uint32_t id = 0;    // chosen by the web process, echoed in the reply
  std::uint64_t page = 0;  // WebKit's page id of the calling window
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::optional<std::string> token;
};

// The relay's answer: the service's status and body, or the host's failure text.
struct Reply {
  std::uint32_t id = 0;
  bool ok = false;
  std::int32_t status = 0;
  std::int64_t retry_after = -1;  // seconds; -1 when the service gave none
  std::string text;               // the body when ok, else the failure text
};

namespace detail {

class Writer {
 public:
  explicit Writer(Kind kind) : out_(4, '\0') { put_u8(static_cast<std::uint8_t>(kind)); }
  void put_u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void put_u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void put_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void put_text(std::string_view s) {
    put_u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  void put_optional(const std::optional<std::string>& s) {
    put_u8(s ? 1 : 0);
    if (s) put_text(*s);
  }
  std::string done() {
    const auto n = static_cast<std::uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return std::move(out_);
  }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool u8(std::uint8_t& v) {
    if (in_.size() < 1) return false;
    v = static_cast<std::uint8_t>(in_[0]);
    in_.remove_prefix(1);
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint64_t w = 0;
    if (!uint(4, w)) return false;
    v = static_cast<std::uint32_t>(w);
    return true;
  }
  bool u64(std::uint64_t& v) { return uint(8, v); }
  bool text(std::string& s) {
    std::uint32_t n = 0;
    if (!u32(n) || in_.size() < n) return false;
    s.assign(in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool optional(std::optional<std::string>& s) {
    std::uint8_t has = 0;
    if (!u8(has) || has > 1) return false;
    if (!has) return s.reset(), true;
    s.emplace();
    return text(*s);
  }
  bool at_end() const { return in_.empty(); }

 private:
  bool uint(int bytes, std::uint64_t& v) {
    if (in_.size() < static_cast<size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<std::uint8_t>(in_[i])) << (8 * i);
    in_.remove_prefix(bytes);
    return true;
  }
  std::string_view in_;
};

}  // namespace detail

inline std::string encode(const Hello& h) {
  detail::Writer w(Kind::Hello);
  w.put_u32(h.version);
  w.put_text(h.secret);
  return w.done();
}

inline std::string encode(const Request& r) {
  detail::Writer w(Kind::Request);
  w.put_u32(r.id);
  w.put_u64(r.page);
  w.put_text(r.method);
  w.put_text(r.path);
  w.put_optional(r.body);
  w.put_optional(r.token);
  return w.done();
}

// Payload bytes of a reply (the frame without its length).
inline std::size_t payload_size(const Reply& r) { return 1 + 4 + 1 + 4 + 8 + 4 + r.text.size(); }

inline std::string encode(const Reply& r) {
  detail::Writer w(Kind::Reply);
  w.put_u32(r.id);
  w.put_u8(r.ok ? 1 : 0);
  w.put_u32(static_cast<std::uint32_t>(r.status));
  w.put_u64(static_cast<std::uint64_t>(r.retry_after));
  w.put_text(r.text);
  return w.done();
}

// The length of the first frame's payload once its 4 length bytes are in, or
// nothing yet. A length over kMaxFrame is the caller's reason to hang up.
inline std::optional<std::uint32_t> frame_length(std::string_view buffered) {
  if (buffered.size() < 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(static_cast<std::uint8_t>(buffered[i])) << (8 * i);
  return n;
}

// Payload decoders (the bytes after the length); false for any other shape.
inline bool decode(std::string_view payload, Hello& h) {
  detail::Reader r(payload);
  std::uint8_t kind = 0;
  return r.u8(kind) && kind == static_cast<std::uint8_t>(Kind::Hello) && r.u32(h.version) && r.text(h.secret) &&
         r.at_end();
}

inline bool decode(std::string_view payload, Request& q) {
  detail::Reader r(payload);
  std::uint8_t kind = 0;
  return r.u8(kind) && kind == static_cast<std::uint8_t>(Kind::Request) && r.u32(q.id) && r.u64(q.page) &&
         r.text(q.method) && r.text(q.path) && r.optional(q.body) && r.optional(q.token) && r.at_end();
}

inline bool decode(std::string_view payload, Reply& a) {
  detail::Reader r(payload);
  std::uint8_t kind = 0, ok = 0;
  std::uint32_t status = 0;
  std::uint64_t retry = 0;
  if (!(r.u8(kind) && kind == static_cast<std::uint8_t>(Kind::Reply) && r.u32(a.id) && r.u8(ok) && ok <= 1 &&
        r.u32(status) && r.u64(retry) && r.text(a.text) && r.at_end()))
    return false;
  a.ok = ok == 1;
  a.status = static_cast<std::int32_t>(status);
  a.retry_after = static_cast<std::int64_t>(retry);
  return true;
}

// Hands each whole frame's payload at the front of `in` to `take` and drops it
// from `in`. `limit()` is the largest payload the next frame may have. False
// for a frame over it or when `take` returns false: the caller hangs up then.
template <typename Take, typename Limit>
bool take_frames(std::string& in, Take&& take, Limit&& limit) {
  size_t at = 0;
  bool ok = true;
  for (;;) {
    const std::string_view rest(in.data() + at, in.size() - at);
    const auto len = frame_length(rest);
    if (!len) break;
    if (*len > limit()) {
      ok = false;
      break;
    }
    if (rest.size() < 4 + size_t(*len)) break;
    if (!take(rest.substr(4, *len))) {
      ok = false;
      break;
    }
    at += 4 + *len;
  }
  in.erase(0, at);
  return ok;
}

template <typename Take>
bool take_frames(std::string& in, Take&& take) {
  return take_frames(in, take, [] { return kMaxFrame; });
}

// The web process's end: each whole reply in `in` to `settle`, in order. False
// once a frame is over the limit or not a reply: the link closes then.
template <typename Settle>
bool take_replies(std::string& in, Settle&& settle) {
  return take_frames(in, [&](std::string_view payload) {
    Reply reply;
    if (!decode(payload, reply)) return false;
    settle(std::move(reply));
    return true;
  });
}

// Sends what the socket takes now of `pending` and keeps the rest. False when
// the socket failed.
inline bool send_pending(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pending.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

// Appends what the socket has now to `in`, up to `most` bytes in all (the rest
// waits in the socket for the next call). False once the peer hung up or the
// socket failed; what came before still counts. A buffer that reached `most`
// holds a whole frame or a length over the limit when `most` is 4 + the limit.
inline bool receive_available(int fd, std::string& in, size_t most = 4 + size_t(kMaxFrame)) {
  char buf[65536];
  while (in.size() < most) {
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, most - in.size()), MSG_DONTWAIT);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace zv::bridge::link
