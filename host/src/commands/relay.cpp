// get_endpoints, api_request and upload_avatar: the document's only way to the
// service's REST API. Requests run on the shared HTTP client's network thread.
#include "commands/relay.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/settings.h"
#include "commands/commands.h"
#include "commands/endpoints.h"
#include "net/http_client.h"
#include "net/text.h"

namespace zv::commands {

using bridge::json;
using bridge::Outcome;

std::string api_base() {
  // getenv's text belongs to the environment; returning it as std::string copies it.
  const char* value = std::getenv("ZENTRO_API_BASE");
  if (value && net::is_valid_utf8(value)) return value;
  return app::default_api_base();
}

// The port is kept and the base's own path dropped: scheme https, host h:8443 and path /v1 give
// scheme wss, h:8443 and path /ws. Text without "://" gives the fallback.
std::string derive_ws_base(std::string_view base) {
  const size_t sep = base.find("://");
  if (sep == std::string_view::npos) return app::fallback_ws_base();
  const std::string_view scheme = base.substr(0, sep);
  const std::string_view rest = base.substr(sep + 3);
  // Without a "/" find gives npos, and substr then takes the whole rest as the host.
  const std::string_view host = rest.substr(0, rest.find('/'));
  return std::string(scheme == "https" ? "wss" : "ws") + "://" + std::string(host) + "/ws";
}

// The result is a view into the caller's text, which must outlive it. "a//" gives "a", and "///"
// gives an empty view.
std::string_view without_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

namespace {

// ASCII only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "%xx" at s[i], compared case-insensitively with the lower-case `hex`.
bool escape_at(std::string_view s, size_t i, std::string_view hex) {
  // All three characters must be present: "%2" at the end of the text is no match. `hex` must hold
  // two characters.
  return i + 2 < s.size() && s[i] == '%' && lower(s[i + 1]) == hex[0] && lower(s[i + 2]) == hex[1];
}

// Tells whether a segment means "." or "..", plain or escaped. What follows a ";" is ignored, so
// "..;x" counts as "..".
bool is_dot_segment(std::string_view segment) {
  segment = segment.substr(0, segment.find(';'));
  size_t dots = 0;
  // i moves by one or three characters while dots grows by one per pass: "%2e." takes i from 0 to
  // 3 to 4 and ends with two dots. "..." ends with three and an empty segment with none, so
  // neither matches.
  for (size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      ++i;
    } else if (escape_at(segment, i, "2e")) {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

// Decides whether a path, once appended to the base, still names something below it. It must start
// with "/" and have no dot segments, which URL handling would resolve upwards.
bool stays_under_base(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // curl would end the URL at a NUL (cutting "/%2e%2e\0x" to a dot segment)
  // and refuses the other controls and blanks anyway.
  for (const char c : path)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
  // Dots and slashes in a query or fragment do not form path segments, so "/a?x=../b" is accepted.
  // The character check above still covers the whole text.
  path = path.substr(0, path.find_first_of("?#"));
  // A server may decode these escapes or treat a backslash as a slash, which would create segments
  // the loop below never saw.
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\' || escape_at(path, i, "2f") || escape_at(path, i, "5c")) return false;
  for (size_t start = 1;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    // Tested before the end of the path, so that a final ".." as in "/a/.." is refused too.
    if (is_dot_segment(segment)) return false;
    if (end == path.size()) return true;
    // An empty segment is accepted only at the end: "/" and "/a/" pass, while "/a//b" stops here
    // with start and end both 3.
    if (segment.empty()) return false;  // "//"
    start = end + 1;
  }
}

// Lets unique_ptr free the curl handle on each way out of relay_url.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Builds the record the document receives. retryAfter is null when the header is absent, cannot be
// parsed or was not asked for.
json relay_reply(const net::Response& res, bool read_retry_after) {
  json reply = json::object();
  reply["status"] = res.status;
  // JSON strings must be UTF-8, and the JSON library throws by default when it writes out invalid
  // bytes, so the body is converted first.
  reply["body"] = net::utf8_lossy(res.body);
  std::optional<std::uint64_t> retry;
  if (read_retry_after && res.retry_after) retry = net::parse_retry_after(*res.retry_after);
  reply["retryAfter"] = retry ? json(*retry) : json(nullptr);
  return reply;
}

}  // namespace

// Returns either a URL with an empty error or an error with an empty URL. A base ending in "/v1/"
// and the path "/users" join as "/v1/users", since the base loses its trailing slashes and the
// path brings its own.
RelayUrl relay_url(std::string_view base, std::string_view path) {
  if (!stays_under_base(path)) return {{}, std::string(kInvalidPath)};
  std::string root(without_trailing_slashes(base));
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return {{}, "cannot parse the URL"};
  // curl parses the base alone, to report a malformed one here with curl's own text; the path has
  // had its own check above.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, root.c_str(), 0); rc != CURLUE_OK)
    return {{}, curl_url_strerror(rc)};
  root += path;
  return {std::move(root), {}};
}

Outcome get_endpoints() {
  // Read once, so both addresses in the record come from the same value even if the environment
  // changes.
  const std::string base = api_base();
  json record = json::object();
  record["apiBase"] = base;
  record["wsBase"] = derive_ws_base(base);
  return Outcome::success(std::move(record));
}

// Bad input is answered before this returns, on the caller's thread; the other answers come from
// the HTTP client's callback. respond must cope with both.
void api_request(std::string method, std::string path, std::optional<std::string> body,
                 std::optional<std::string> token, bridge::Respond respond) {
  const std::string base = api_base();
  // Methods match in any case: "get" is sent as "GET", while "Patch" fails with "unsupported
  // method: PATCH".
  std::string upper = std::move(method);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper != "GET" && upper != "POST" && upper != "PUT" && upper != "DELETE") {
    respond(Outcome::failure("unsupported method: " + upper));
    return;
  }
  RelayUrl url = relay_url(base, path);
  if (!url.error.empty()) {
    respond(Outcome::failure("request: " + url.error));
    return;
  }

  net::Request req;
  req.method = upper;
  req.url = std::move(url.url);
  req.headers.emplace_back("Accept: application/json");
  // An empty token counts as none, and the request goes out without an Authorization header.
  if (token && !token->empty()) {
    // The token is joined into a raw header line, where a line break would end the header, so it
    // is checked first.
    if (!net::is_header_value(*token)) {
      respond(Outcome::failure("request: invalid Authorization header value"));
      return;
    }
    req.headers.push_back("Authorization: Bearer " + *token);
  }
  // Presence decides, not length: an empty body still sets the content type.
  if (body) {
    req.headers.emplace_back("Content-Type: application/json");
    req.body = std::move(body);
  }

  // respond is moved only here, after the early returns that still need it.
  net::HttpClient::shared().submit(std::move(req), [respond = std::move(respond)](net::Response res) {
    if (res.ok) {
      respond(Outcome::success(relay_reply(res, true)));
    } else if (res.too_large) {
      respond(Outcome::failure("request: reply too large"));
    } else {
      // The prefix tells how far the request got: "read body: " once the reply's head was
      // complete, "request: " before that.
      respond(Outcome::failure((res.head_complete ? "read body: " : "request: ") + res.error));
    }
  });
}

void upload_avatar(std::string bytes_base64, std::string filename, std::string mime, std::string token,
                   bridge::Respond respond) {
  std::string bytes;
  // decode_base64 returns a cause on failure and otherwise leaves the decoded data in bytes.
  if (auto cause = net::decode_base64(bytes_base64, bytes)) {
    respond(Outcome::failure("base64 decode: " + *cause));
    return;
  }
  // Base64 uses four characters for three bytes, so a large picture's text is released before the
  // upload instead of being held beside the decoded copy.
  bytes_base64.clear();
  bytes_base64.shrink_to_fit();
  const std::string base = api_base();
  if (auto cause = net::check_media_type(mime)) {
    respond(Outcome::failure("mime: " + *cause));
    return;
  }
  // Unlike api_request, this has no branch for a missing token: the Authorization header is part
  // of each upload.
  if (!net::is_header_value(token)) {
    respond(Outcome::failure("upload request: invalid Authorization header value"));
    return;
  }
  // The fixed path passes the path check, so an error here comes from the base or from creating
  // the URL handle.
  RelayUrl url = relay_url(base, "/users/me/avatar");
  if (!url.error.empty()) {
    respond(Outcome::failure("upload request: " + url.error));
    return;
  }

  net::Request req;
  req.method = "POST";
  req.url = std::move(url.url);
  req.headers.push_back("Authorization: Bearer " + token);
  req.headers.emplace_back("Accept:");  // no Accept header at all, not even curl's default
  req.file = net::FilePart{"file", std::move(filename), std::move(mime), std::move(bytes)};

  net::HttpClient::shared().submit(std::move(req), [respond = std::move(respond)](net::Response res) {
    if (res.ok) {
      // With false, retryAfter is null here even if the service sent the header.
      respond(Outcome::success(relay_reply(res, false)));
    } else if (res.too_large) {
      respond(Outcome::failure("upload request: reply too large"));
    } else {
      respond(Outcome::failure((res.head_complete ? "read body: " : "upload request: ") + res.error));
    }
  });
}

}  // namespace zv::commands
