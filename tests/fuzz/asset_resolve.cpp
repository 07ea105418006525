// Request paths on the document's origin as the asset server reads them: the
// lookup with its single-page fallbacks, and percent-decoding.
#include <brotli/encode.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assets/serve.h"
#include "fuzz_input.h"

using zv::assets::AssetTable;
using zv::assets::EmbeddedAsset;

namespace {

// A small document of the shape the build embeds.
const std::map<std::string, std::string>& contents() {
  static const std::map<std::string, std::string> c = {
      {"/index.html", "<!doctype html><title>index</title>"},
      {"/widget.html", "<!doctype html><title>widget</title>"},
      {"/docs/index.html", "<!doctype html><title>docs</title>"},
      {"/assets/index-4f2a9c.js", "console.log('app')"},
      {"/assets/index-77b1e0.css", "body{margin:0}"},
      {"/sounds/goal.mp3", std::string("ID3\x04\0\0", 6)},
      {"/favicon.ico", std::string(64, '\x01')},
  };
  return c;
}

// Built once, on the first call, and shared by every later input. The three statics belong
// together: each entry in assets points into a string held by packed, so packed has to stay in
// place and unchanged.
const AssetTable& table() {
  static std::vector<std::string> packed;
  static std::vector<EmbeddedAsset> assets;
  static const AssetTable t = [] {
    // Without this, growing the vector could move the strings, and a short one keeps its bytes
    // inside the string object, so pointers already stored in assets would dangle.
    packed.reserve(contents().size());
    for (const auto& [key, body] : contents()) {
      std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
      // n goes in as the buffer's capacity and comes back as the compressed length, which the
      // resize below trims to.
      size_t n = out.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                 reinterpret_cast<const uint8_t*>(body.data()), &n,
                                 reinterpret_cast<uint8_t*>(out.data())))
        std::abort();
      out.resize(n);
      packed.push_back(std::move(out));
      // The pointer is taken only after the move into packed, because moving a short string
      // changes the address of its bytes.
      assets.push_back({key, reinterpret_cast<const unsigned char*>(packed.back().data()), n, body.size()});
    }
    return AssetTable(assets, "default-src 'self'");
  }();
  return t;
}

// Compares whole segments, so "a/../b" is caught at its second segment while "a..b" passes.
bool has_dot_segment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    // With no further slash, find gives npos and the minimum turns it into the path's end, so the
    // last segment is checked too.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view seg = path.substr(start, end - start);
    if (seg == "." || seg == "..") return true;
    if (end == path.size()) return false;
    start = end + 1;
  }
}

std::string encode_all(std::string_view s, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* hex = upper ? kUpper : kLower;
  std::string out;
  // Unsigned, so a byte such as 0xE9 gives the indexes 14 and 9; a negative char would index
  // before the digits.
  for (unsigned char c : s) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = zv::fuzz::as_text(data, size);

  // Decoding: every escape undone, nothing else changed, never longer.
  const std::string decoded = zv::assets::percent_decode(in);
  if (decoded.size() > in.size()) std::abort();
  if (in.find('%') == std::string_view::npos && decoded != in) std::abort();
  // Escaping every byte, '%' and NUL included, makes the round trip hold for any input, in either
  // hex case.
  if (zv::assets::percent_decode(encode_all(in, false)) != in) std::abort();
  if (zv::assets::percent_decode(encode_all(in, true)) != in) std::abort();

  // Lookup: always an asset of the table, and only the one the path names
  // (or it with ".html" or "/index.html"), else the index.
  const auto key = table().resolve(in);
  if (!key || !contents().contains(*key)) std::abort();
  std::string_view raw = in;
  // The trailing slash goes before decoding and the leading one after it, so "%2Fdocs/" becomes
  // "docs" and may match "/docs/index.html".
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string name = zv::assets::percent_decode(raw);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  // The index is also the fallback for any unmatched path, so only other keys can be tied to the
  // name.
  if (*key != "/index.html") {
    const std::string asked = "/" + name;
    if (*key != asked && *key != asked + ".html" && *key != asked + "/index.html") std::abort();
    if (has_dot_segment(name) || name.find('\0') != std::string::npos) std::abort();
  }
  if (key->find("..") != std::string::npos) std::abort();

  // Serving: the asset's own bytes, the policy only on pages.
  const auto r = table().serve(in);
  // The body is compared with the uncompressed original, so this also covers undoing the Brotli
  // packing.
  if (r.status != 200 || r.key != *key || r.body != contents().at(*key)) std::abort();
  if (r.csp.has_value() != (r.media_type == "text/html")) std::abort();
  return 0;
}
