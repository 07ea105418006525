#pragma once
// Small text rules shared by the relay commands and the credential store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::net {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Number of UTF-16 code units of a valid UTF-8 text.
size_t utf16_length(std::string_view utf8);

// Whole seconds from a Retry-After value: visible ASCII and tabs only, trimmed,
// an optional "+", then an unsigned decimal that fits in 64 bits. Anything else is none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// Strict base64 (standard alphabet, "=" padding, canonical trailing bits).
// Returns the cause on failure.
std::optional<std::string> decode_base64(std::string_view text, std::string& out);

// A media type "type/subtype" with optional "; name=value" parameters, names and
// values being RFC 7230 tokens (a value may be a quoted string). Returns the cause on failure.
std::optional<std::string> check_media_type(std::string_view mime);

// Whether a text may be sent as an HTTP header value as is (no CR, LF or other controls).
bool is_header_value(std::string_view value);

}  // namespace zv::net
