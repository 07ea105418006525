#pragma once
// Verification of minisign signatures (Ed25519, plain or BLAKE2b-prehashed).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads a public key given as the base64 text of the whole two-line `.pub`
// file, or as the `.pub` file's text itself, or as its bare key line.
// Returns nullopt and sets *error when it is not a minisign Ed25519 key.
std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error);

struct Signature {
  bool prehashed = true;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> sig{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<unsigned char, 64> global_sig{};
};

// Reads a signature file's text, or that text base64-encoded as a whole.
std::optional<Signature> parse_signature(std::string_view text, std::string* error);

// Checks `data` against `sig` and `key`: key id, the signature over the data
// (BLAKE2b-512 prehash for "ED"), and the global signature over the signature
// and trusted comment. Returns an error message, or nullopt when it verifies.
std::optional<std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The value of the first "name:value" field of the trusted comment (fields
// are separated by blanks or tabs), or nullopt when it has none.
std::optional<std::string> trusted_field(const Signature& sig, std::string_view name);

// The version a signature was made for: the "version:X.Y.Z" field of the
// trusted comment, or "" when absent.
std::string signed_version(const Signature& sig);

// Standard base64 with padding; nullopt on any character outside the alphabet.
std::optional<std::string> base64_decode(std::string_view in);

}  // namespace zv::updater
