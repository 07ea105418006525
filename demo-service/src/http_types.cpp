/*
 * Turns raw request text into decoded values and builds the JSON envelope replies. A target goes
 * through split_target first and normal_path second, since the latter expects a path already
 * decoded. The reply helpers share one envelope shape, and too_many extends what fail built. No
 * state is kept between calls; a malformed escape stays as literal text, while a bad path, token
 * or body gives nullopt.
 */
#include "http_types.hpp"

namespace ds {

void allow_viewer_origin(Response& r) {
  r.headers["Access-Control-Allow-Origin"] = kViewerOrigin;
  r.headers["Vary"] = "Origin";
  // Cache-Control and Pragma: the document asks for the update policy uncached.
  r.headers["Access-Control-Allow-Headers"] = "Authorization, Content-Type, Cache-Control, Pragma";
  r.headers["Access-Control-Allow-Methods"] = "GET, POST, PUT, DELETE, OPTIONS";
  r.headers["Access-Control-Expose-Headers"] = "Retry-After";
  r.headers["Access-Control-Max-Age"] = "600";
}

std::optional<std::string> Request::bearer() const {
  std::string h = header("authorization");
  // The prefix is 7 characters, so a bare "Bearer " is refused here; only these two spellings of
  // the scheme match.
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) {
    std::string t = h.substr(7);
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

Response ok(json data) {
  Response r;
  json env = {{"code", 0}, {"message", "ok"}, {"data", std::move(data)}};
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // make dump throw.
  r.body = env.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

Response fail(int http_status, int code, const std::string& message, json data) {
  Response r;
  r.status = http_status;
  json env = {{"code", code}, {"message", message}, {"data", std::move(data)}};
  r.body = env.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Both digits must lie inside the string: "%2F" decodes to a slash, while a trailing "%2" or a
    // "%zz" is copied as it stands.
    if (c == '%' && i + 2 < s.size()) {
      int a = hexval(s[i + 1]), b = hexval(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

void split_target(std::string_view target, std::string& path, std::map<std::string, std::string>& query) {
  auto qpos = target.find('?');
  // Cut before decoding, so an encoded "%3F" stays part of the path; a plus is a space only in the
  // query.
  path = url_decode(target.substr(0, qpos), false);
  if (qpos == std::string_view::npos) return;
  std::string_view rest = target.substr(qpos + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view kv = rest.substr(0, amp);
    auto eq = kv.find('=');
    std::string k = url_decode(kv.substr(0, eq), true);
    std::string v = eq == std::string_view::npos ? std::string() : url_decode(kv.substr(eq + 1), true);
    // emplace leaves an existing key alone, so for "a=1&a=2" the value stays "1".
    if (!k.empty()) query.emplace(std::move(k), std::move(v));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
}

std::optional<std::string> normal_path(std::string_view decoded) {
  std::string out;
  out.reserve(decoded.size() + 1);
  size_t i = 0;
  while (i < decoded.size()) {
    size_t j = decoded.find('/', i);
    if (j == std::string_view::npos) j = decoded.size();
    std::string_view seg = decoded.substr(i, j - i);
    if (seg == "." || seg == "..") return std::nullopt;
    if (!seg.empty()) {
      out.push_back('/');
      out.append(seg);
    }
    // After the last segment j is the size, so i passes the end and the loop stops.
    i = j + 1;
  }
  if (out.empty()) out = "/";
  return out;
}

Response settle(Response r) {
  if (!r.later) return r;
  // This 500 stands if the callback is never called. The callback writes to a local by reference,
  // so it must run before later returns.
  Response out = fail(500, 500, "服务内部错误");
  auto later = std::move(r.later);
  later([&out](Response done) { out = std::move(done); });
  return out;
}

std::optional<json> parse_json_object(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

Response too_many(int wait) {
  Response r = fail(429, 429, "请求过于频繁，请 " + std::to_string(wait) + " 秒后再试", json{{"retryAfter", wait}});
  r.headers["Retry-After"] = std::to_string(wait);
  // fail puts the wait only inside data, so the body is reopened to add it at the top level too.
  json env = json::parse(r.body);
  env["retryAfter"] = wait;
  r.body = env.dump();
  return r;
}

}  // namespace ds
