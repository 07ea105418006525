/*
 * Checks and converts short texts with free functions that share no state. One UTF-8 scanner
 * drives both the lossy conversion and the validity test, and the token and whitespace scanners
 * drive the media type check. Mind the two meanings of an empty optional: from decode_base64 and
 * check_media_type it is success, from parse_retry_after it is a rejected value.
 */
#include "net/text.h"

#include <limits>

namespace zv::net {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `consumed` set to the
// length of the maximal invalid subpart to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t need = 0;
  // These bounds apply to the second byte and are narrowed by some lead bytes: E0 and F0 raise lo
  // to exclude overlong forms, ED lowers hi to exclude surrogates, and F4 lowers hi to stay within
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each is replaced alone.
    consumed = 1;
    return 0;
  }
  size_t j = i + 1;
  for (size_t k = 0; k < need; ++k) {
    if (j >= s.size()) {
      consumed = j - i;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < lo || c > hi) {
      // The offending byte is not counted, because it may start a sequence of its own: E2 41
      // consumes one byte, and the "A" survives.
      consumed = j - i;
      return 0;
    }
    ++j;
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Returns i unchanged when no token character stands there, which callers take as a missing token.
size_t token_end(std::string_view s, size_t i) {
  while (i < s.size() && is_tchar(s[i])) ++i;
  return i;
}

size_t skip_ows(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // Only a first guess: an invalid byte can grow into the three bytes of U+FFFD.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bad = 0;
    const size_t len = utf8_sequence(s, i, bad);
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t bad = 0;
    const size_t len = utf8_sequence(s, i, bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

size_t utf16_length(std::string_view s) {
  size_t units = 0;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    units += b >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

std::optional<std::uint64_t> parse_retry_after(std::string_view v) {
  // Runs before the trimming, so a CR or LF at either end rejects the value instead of being
  // dropped.
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return std::nullopt;
  }
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // Only one sign is removed: "+5" gives 5, while "++5" fails in the digit loop and "+" alone is
  // empty.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 just fits and 6 is refused.
    if (n > (kMax - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::string> decode_base64(std::string_view t, std::string& out) {
  // A failure further on leaves the groups decoded so far in out, so use it only on success. Empty
  // text succeeds with empty output.
  out.clear();
  if (t.size() % 4 != 0) return "length " + std::to_string(t.size()) + " is not a multiple of 4";
  out.reserve(t.size() / 4 * 3);
  for (size_t i = 0; i < t.size(); i += 4) {
    const bool last = i + 4 == t.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t[i + k];
      // Padding counts only in the last two places of the last group; elsewhere "=" falls through
      // and is reported as an error.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return "invalid padding at offset " + std::to_string(i + k);
      v[k] = base64_value(c);
      if (v[k] < 0) return "invalid character at offset " + std::to_string(i + k);
    }
    const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    // Bits that padding leaves unused must be zero, so each output has one spelling: "QQ==" gives
    // 0x410000 and decodes to "A", while "QR==" gives 0x411000 and is refused.
    if ((pad == 1 && (bits & 0xFF)) || (pad == 2 && (bits & 0xFFFF)))
      return "non-canonical trailing bits at offset " + std::to_string(i);
    out.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return std::nullopt;
}

std::optional<std::string> check_media_type(std::string_view m) {
  size_t i = token_end(m, 0);
  if (i == 0) return "missing type in \"" + std::string(m) + "\"";
  if (i >= m.size() || m[i] != '/') return "missing \"/subtype\" in \"" + std::string(m) + "\"";
  const size_t sub = i + 1;
  i = token_end(m, sub);
  if (i == sub) return "missing subtype in \"" + std::string(m) + "\"";
  // Each pass takes one parameter, and success is possible only before a ";". A trailing one
  // therefore fails: "text/plain;" lacks a name at offset 11.
  for (;;) {
    i = skip_ows(m, i);
    if (i == m.size()) return std::nullopt;
    if (m[i] != ';') return "unexpected character at offset " + std::to_string(i);
    i = skip_ows(m, i + 1);
    const size_t name = i;
    i = token_end(m, i);
    if (i == name) return "missing parameter name at offset " + std::to_string(name);
    if (i >= m.size() || m[i] != '=') return "missing \"=\" at offset " + std::to_string(i);
    ++i;
    if (i < m.size() && m[i] == '"') {
      ++i;
      bool closed = false;
      while (i < m.size()) {
        const auto c = static_cast<unsigned char>(m[i]);
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        // The escaped character is checked here and stepped over below, so an escaped quote does
        // not close the value. A backslash at the very end leaves it unterminated.
        if (c == '\\') {
          ++i;
          if (i >= m.size()) break;
          const auto e = static_cast<unsigned char>(m[i]);
          if (!(e == '\t' || (e >= 0x20 && e <= 0x7E))) return "invalid character at offset " + std::to_string(i);
        } else if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) {
          return "invalid character at offset " + std::to_string(i);
        }
        ++i;
      }
      if (!closed) return "unterminated quoted value";
    } else {
      const size_t value = i;
      i = token_end(m, i);
      // An unquoted value cannot be empty, though a quoted one can.
      if (i == value) return "missing parameter value at offset " + std::to_string(value);
    }
  }
}

bool is_header_value(std::string_view v) {
  for (char c : v) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and fail as controls; as
    // written they pass, as does an empty value.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace zv::net
