#pragma once
// Transport-neutral request/response records shared by the router, the routes and the
// Beast sessions, plus the reply envelope {code, message, data}.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ds {

using json = nlohmann::json;

struct Request {
  std::string method;
  std::string path;                            // without the query
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string remote;  // peer address text
  bool remote_loopback = false;

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string q(const std::string& key, const std::string& def = {}) const {
    auto it = query.find(key);
    return it == query.end() ? def : it->second;
  }
  std::optional<std::string> bearer() const;
};

struct Response;
// Takes a reply that was not ready when its handler returned; called once, from any thread.
using Finish = std::function<void(Response)>;

struct Response {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;
  int delay_ms = 0;  // injected latency (test controls)
  // Set when the reply comes later (a password hash on its own pool): whoever got this
  // Response calls `later` at once with what receives the real reply; the fields above are unused.
  std::function<void(Finish)> later;
};
// The reply itself when the lanes run inline (no server: tests, fuzz targets), whose later
// replies are ready before `later` returns.
Response settle(Response r);

// Where the REST API lives, and the one origin (the viewer's document) that may read it
// from a browser context.
inline const std::string kApi = "/api/prognova";
inline const std::string kViewerOrigin = "app://localhost";
// The CORS headers that open a reply (or answer a preflight) to the viewer's document.
void allow_viewer_origin(Response& r);

// Envelope helpers.
Response ok(json data);
Response fail(int http_status, int code, const std::string& message, json data = nullptr);
// 429 with the wait in the Retry-After header and as retryAfter at the top and in data.
Response too_many(int wait_s);
inline Response fail(int http_status, const std::string& message) { return fail(http_status, http_status, message); }

// Percent-decoding and query parsing.
std::string url_decode(std::string_view s, bool plus_is_space);
void split_target(std::string_view target, std::string& path, std::map<std::string, std::string>& query);
// The one path every decision about a request uses (routing, the test-control rule, faults,
// files): the decoded path with empty segments removed ("//a/" is "/a"). A dot segment ("." or
// "..", also percent-encoded) gives nullopt: refused, never resolved.
std::optional<std::string> normal_path(std::string_view decoded);

// Parses a JSON request body; nullopt when malformed (or not an object when required).
std::optional<json> parse_json_object(const std::string& body);

}  // namespace ds

namespace ds {
// Thrown by services and handlers; the router turns it into an envelope reply.
struct ApiFailure : std::exception {
  int http;
  int code;
  std::string msg;
  ApiFailure(int h, int c, std::string m) : http(h), code(c), msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
};
}  // namespace ds

namespace ds {
// An integer field of a JSON body, `def` when absent. A fraction is cut to its
// integer part; a number the type cannot hold is refused (400) rather than
// converted, which would be undefined.
template <class T>
T int_field(const json& obj, const char* key, T def) {
  auto it = obj.find(key);
  if (it == obj.end()) return def;
  if (it->is_number_float()) {
    const double d = it->template get<double>();
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (!(d > lo && d < hi)) throw ApiFailure(400, 400, "请求参数不正确");
    return static_cast<T>(d);
  }
  return it->template get<T>();
}
}  // namespace ds
