// Paths the document hands to the relay, joined to an API base (one of a few
// real ones, or one from the input). An accepted URL must stay on the base's
// scheme, user, host and port, under its path, with no dot segment once curl
// has normalised it; every refused path says "invalid path".
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "commands/endpoints.h"
#include "commands/relay.h"
#include "fuzz_input.h"

namespace {

const char* const kBases[] = {
    "http://127.0.0.1:8787/api/prognova", "https://api.zentrovia.test:8443/api/v2/", "http://[::1]:8787",
    "http://user:pw@127.0.0.1:9/x?y=1",   "https://api.zentrovia.example/a/b/..",    "http://127.0.0.1:8787/api#frag",
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Parts {
  std::string scheme, user, password, host, port, path;
};

std::string part(CURLU* u, CURLUPart what, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, what, &text, flags) != CURLUE_OK) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

// The URL as the client reads it: a strict parse first (the client refuses
// what fails it), then the parts with the flags of curl's own transfer.
std::optional<Parts> parse(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> strict(curl_url());
  if (curl_url_set(strict.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    std::abort();  // the transfer would read it differently from the strict parse
  return Parts{part(u.get(), CURLUPART_SCHEME),
               part(u.get(), CURLUPART_USER),
               part(u.get(), CURLUPART_PASSWORD),
               part(u.get(), CURLUPART_HOST),
               part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
               part(u.get(), CURLUPART_PATH)};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool escape_at(std::string_view s, size_t i, const char* hex) {
  return i + 2 < s.size() && s[i] == '%' && lower(s[i + 1]) == hex[0] && lower(s[i + 2]) == hex[1];
}

// A segment a server could read as "." or "..": decoded, before any ";".
bool dot_segment(std::string_view seg) {
  std::string decoded;
  for (size_t i = 0; i < seg.size() && seg[i] != ';'; ++i) {
    if (escape_at(seg, i, "2e")) {
      decoded += '.';
      i += 2;
    } else {
      decoded += seg[i];
    }
  }
  return decoded == "." || decoded == "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = zv::fuzz::as_text(data, size);
  std::string base;
  std::string_view path;
  if (!in.empty() && static_cast<unsigned char>(in[0]) < std::size(kBases)) {
    base = kBases[static_cast<unsigned char>(in[0])];
    path = in.substr(1);
  } else {
    const auto f = zv::fuzz::fields(in, "\n", 2);
    base = std::string(f[0]);
    path = f.size() > 1 ? f[1] : std::string_view();
  }
  if (base.find('\0') != std::string::npos) return 0;  // an environment value holds none

  const zv::commands::RelayUrl got = zv::commands::relay_url(base, path);
  const std::string root(zv::commands::without_trailing_slashes(base));
  if (!got.error.empty()) {
    // Only a base that is no URL may be refused for another cause.
    if (got.error != zv::commands::kInvalidPath && parse(root)) std::abort();
    if (!got.url.empty()) std::abort();
    return 0;
  }
  if (got.url != root + std::string(path)) std::abort();
  const auto b = parse(root);
  if (!b) std::abort();  // accepted on a base that is no URL
  const auto u = parse(got.url);
  if (!u) return 0;  // the client refuses it before any request
  if (u->scheme != b->scheme || u->user != b->user || u->password != b->password || u->host != b->host ||
      u->port != b->port)
    std::abort();
  if (u->path.compare(0, b->path.size(), b->path) != 0) std::abort();
  const std::string_view rest = std::string_view(u->path).substr(b->path.size());
  if (!rest.empty() && rest.front() != '/' && b->path.back() != '/') std::abort();
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    if (dot_segment(rest.substr(start, end - start))) std::abort();
    start = end + 1;
  }
  for (size_t i = 0; i < rest.size(); ++i)
    if (rest[i] == '\\' || escape_at(rest, i, "2f") || escape_at(rest, i, "5c")) std::abort();
  return 0;
}
