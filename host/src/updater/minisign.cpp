/*
 * Decodes minisign public keys and signature files and checks package bytes against them with
 * libsodium. Text is first unwrapped and split into lines, so a raw file and a base64-wrapped one
 * take the same path; the parsers then cut fixed-size binary records into PublicKey and Signature.
 * verify makes two Ed25519 checks on those structs, one over the data and one over the signature
 * plus trusted comment. Parsing authenticates nothing, so trusted_field and signed_version can be
 * relied on only after verify has returned nullopt.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zv::updater {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into `text`, so the caller must keep that string alive. Trailing blank lines are
// dropped but inner ones stay, which lets the parsers test exact line counts: "a\r\nb\n\n" gives
// "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A whole file may arrive base64-encoded (as the update manifests carry it).
std::string maybe_unwrap(std::string_view text) {
  std::string_view t = trim(text);
  if (starts_with(t, kUntrusted)) return std::string(t);
  // A bare key line is valid base64 too, but decodes to binary without the comment header, so it
  // falls through and is returned undecoded.
  if (auto decoded = base64_decode(t); decoded && starts_with(trim(*decoded), kUntrusted))
    return std::string(trim(*decoded));
  return std::string(t);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view in) {
  // Upper bound of the decoded size: 3 bytes per 4 characters plus room for a partial group. A
  // 56-character key line gets 45 bytes and uses 42.
  std::string out(in.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (in.empty()) return std::string();
  // Because `end` is passed, libsodium reports where it stopped instead of failing on trailing
  // characters, hence the comparison with the input's end. No ignore set is given, so callers trim
  // blanks first.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), in.data(), in.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != in.data() + in.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error) {
  std::string file = maybe_unwrap(text);
  auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 2 && starts_with(lines[0], kUntrusted)) {
    key_line = trim(lines[1]);
  } else if (lines.size() == 1) {
    key_line = trim(lines[0]);
  } else {
    if (error) *error = "public key: not a minisign public key";
    return std::nullopt;
  }
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size test must come first, since
  // it makes the indexing and the copies below valid.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    if (error) *error = "public key: not a minisign Ed25519 key";
    return std::nullopt;
  }
  PublicKey pk;
  std::memcpy(pk.key_id.data(), raw->data() + 2, 8);
  std::memcpy(pk.key.data(), raw->data() + 10, 32);
  return pk;
}

std::optional<Signature> parse_signature(std::string_view text, std::string* error) {
  std::string file = maybe_unwrap(text);
  auto lines = lines_of(file);
  auto fail = [&](const char* why) {
    if (error) *error = std::string("signature: ") + why;
    return std::nullopt;
  };
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted)) return fail("not a minisign signature");
  auto raw = base64_decode(trim(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return fail("malformed signature line");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return fail("unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.sig.data(), raw->data() + 10, 64);
  if (!starts_with(lines[2], kTrusted)) return fail("missing trusted comment");
  // Kept untrimmed: the global signature covers these exact bytes, so dropping even a trailing
  // blank would make verify fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return fail("malformed global signature");
  std::memcpy(sig.global_sig.data(), global->data(), 64);
  return sig;
}

std::optional<std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  // Returns 1 when already initialised, so only a negative result is a failure and repeated calls
  // do no harm.
  if (sodium_init() < 0) return std::string("signature: crypto library unavailable");
  // Gives a wrong key its own message. Equal ids prove nothing; the Ed25519 checks below decide.
  if (key.key_id != sig.key_id) return std::string("signature: made with another key (key id mismatch)");
  int rc;
  if (sig.prehashed) {
    // The full 64 bytes are needed: BLAKE2b mixes the output length into the hash, so a shorter
    // digest is a different value, not a prefix.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    rc = crypto_sign_verify_detached(sig.sig.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.sig.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return std::string("signature: does not match the package");
  // The signed message is the 64 raw signature bytes followed by the comment without its "trusted
  // comment: " label. This ties the comment to this one signature, so it cannot be moved to
  // another.
  std::string global(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_sig.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return std::string("signature: trusted comment does not verify");
  return std::nullopt;
}

std::optional<std::string> trusted_field(const Signature& sig, std::string_view name) {
  std::string_view c = sig.trusted_comment;
  size_t pos = 0;
  while (pos < c.size()) {
    while (pos < c.size() && (c[pos] == ' ' || c[pos] == '\t')) ++pos;
    size_t end = pos;
    while (end < c.size() && c[end] != ' ' && c[end] != '\t') ++end;
    std::string_view field = c.substr(pos, end - pos);
    // The colon must follow the name directly: looking for "version" in "versions:1 version:2.0.1"
    // skips the first field and yields "2.0.1". The size test keeps the index in range, and
    // "version:" alone yields an empty string, not nullopt.
    if (field.size() > name.size() && starts_with(field, name) && field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    pos = end;
  }
  return std::nullopt;
}

std::string signed_version(const Signature& sig) { return trusted_field(sig, "version").value_or(""); }

}  // namespace zv::updater
