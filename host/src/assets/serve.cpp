/*
 * Answers requests for the embedded document: a path is resolved to a table key, the asset behind
 * it is decompressed, and the body goes out with its media type. Decompressed bodies are kept in a
 * cache shared by all requests and guarded by a mutex, so an asset is unpacked on first use. The
 * Content-Security-Policy is built from the deployment settings by a separate function; the table
 * receives a finished policy string at construction and attaches it to HTML responses only.
 */
#include "assets/serve.h"

#include <brotli/decode.h>

#include <vector>

namespace zv::assets {

namespace {

struct Origin {
  bool secure = false;
  std::string authority;  // host[:port]
};

// scheme://authority of an http(s) address; nothing for any other form, or for an
// authority with a byte that could end a policy source (';', ',', quotes, spaces).
std::optional<Origin> web_origin(std::string_view url) {
  Origin o;
  if (url.starts_with("https://")) {
    o.secure = true;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // The authority ends at the first '/', '?' or '#'; without one, find_first_of returns npos and
  // substr takes the whole rest.
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;
  for (const char c : authority) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return std::nullopt;
  }
  o.authority = authority;
  return o;
}

}  // namespace

// The API base is a parameter because it can differ from the built-in one; its origin must be
// listed under connect-src or the browser engine blocks the page's requests to it.
std::string content_security_policy(const app::Deployment& d, std::string_view api_base) {
  const std::string& web = d.web_domain;
  const std::string& web2 = d.web_domain_second;
  std::string connect = "'self'";
  connect += " https://" + web + " https://www." + web;
  connect += " https://" + web2 + " https://www." + web2;
  // The built-in server (updates and their policy come from it) and the API base
  // in effect, when that is another one.
  const std::string built_in = app::default_api_base(d);
  std::vector<Origin> apis;
  for (std::string_view base : {std::string_view(built_in), api_base}) {
    auto o = web_origin(base);
    // A base that is no web origin is left out, and so is plain HTTP in a release build unless the
    // host is loopback. The policy is still built from what remains.
    if (!o || (!o->secure && d.release && !app::is_loopback_host(o->authority))) continue;
    // Comparing with the front is enough, since at most two bases are tried. Scheme and authority
    // must both match, so http and https on one host stay two entries.
    if (!apis.empty() && apis.front().secure == o->secure && apis.front().authority == o->authority) continue;
    apis.push_back(*o);
  }
  for (const Origin& o : apis) {
    connect += (o.secure ? " https://" : " http://") + o.authority;
    // The WebSocket source follows the scheme of its base: https brings wss, http brings ws.
    connect += (o.secure ? " wss://" : " ws://") + o.authority;
  }
  connect += " wss://www." + web + " wss://www." + web2;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; connect-src " +
         connect + "; worker-src 'self' blob:; font-src 'self' data:; base-uri 'none'; form-action 'none'";
}

std::string_view media_type(std::string_view key) {
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  // A dot before the last slash belongs to a directory: in "/a.b/c" the dot is at 2 and the slash
  // at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = key.substr(dot + 1);
  static const std::map<std::string_view, std::string_view> types = {
      {"html", "text/html"},     {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"css", "text/css"},         {"json", "application/json"},
      {"svg", "image/svg+xml"},  {"png", "image/png"},        {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},   {"wasm", "application/wasm"}, {"txt", "text/plain"},
  };
  // The lookup is case-sensitive, so "PNG" gets the default type.
  auto it = types.find(ext);
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

namespace {
// Returns -1 for a character that is no hex digit, which percent_decode uses to tell a real escape
// from a plain '%'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist, hence i + 2 within the text. "%41" becomes "A", while "%4" or "%zz"
    // is copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment skips the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  // In and out parameter: the capacity of the buffer on entry, the number of bytes written on
  // return.
  size_t out_size = out.size();
  const auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A shorter result than the recorded size counts as corrupt too, so the string never carries
  // padding zeros.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.original_size) return std::nullopt;
  return out;
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets, std::string csp) : csp_(std::move(csp)) {
  // The key is copied into an owned string, but the entry still points at the compressed bytes,
  // which must outlive the table.
  for (const auto& a : assets) by_key_.emplace(std::string(a.key), a);
}

std::optional<std::string> AssetTable::resolve(std::string_view request_path) const {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // Decoding comes after the trailing slash is cut, so an encoded slash at the end stays part of
  // the path.
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The order is the priority. "/about/" becomes "about" and tries "/about", "/about.html",
  // "/about/index.html", then the main document. An unknown path therefore gets "/index.html", and
  // nullopt is left for a table without it.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    if (by_key_.contains(key)) return key;
  }
  return std::nullopt;
}

const std::string* AssetTable::decoded(const std::string& key) const {
  // Held during decompression as well, so two simultaneous requests for one asset do not both
  // unpack it.
  std::lock_guard lock(decoded_mutex_);
  if (auto it = decoded_.find(key); it != decoded_.end()) return &it->second;
  // The key must come from resolve(), because the result of find is dereferenced unchecked.
  auto body = decompress(by_key_.find(key)->second);
  // A failure is not cached; the next request for the key tries again.
  if (!body) return nullptr;
  return &decoded_.emplace(key, std::move(*body)).first->second;
}

Response AssetTable::serve(std::string_view request_path) const {
  Response r;
  const auto key = resolve(request_path);
  if (!key) {
    r.status = 404;
    r.media_type = "text/plain";
    r.body = "not found";
    return r;
  }
  const std::string* body = decoded(*key);
  if (!body) {
    r.status = 500;
    r.media_type = "text/plain";
    r.body = "corrupt asset";
    return r;
  }
  r.key = *key;
  r.media_type = std::string(media_type(*key));
  r.body = *body;
  // The comparison relies on media_type() returning the bare type, without a charset suffix.
  if (r.media_type == "text/html") r.csp = csp_;
  return r;
}

}  // namespace zv::assets
