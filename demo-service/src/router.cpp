/*
 * Turns a request into a response by passing it through a fixed series of checks. handle() looks
 * at the Host header and the path first, then at the test-control rule, preflights and injected
 * faults, and then finds the route; body type, token and rate limit come last before the handler
 * runs. The route and host tables are filled by add() and allow_host() and read without a lock, so
 * fill them before requests arrive. Exceptions from handlers become replies through
 * current_failure().
 */
#include "router.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>

namespace ds {

namespace {
// The slash in the prefix keeps a path such as "/__testing" out of the test rules.
bool is_test_path(const std::string& path) { return path == "/__test" || path.rfind("/__test/", 0) == 0; }

// The cast to unsigned char is needed: std::tolower() is undefined for the negative values that
// non-ASCII bytes can have as plain char.
std::string lower(std::string_view v) {
  std::string out(v);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The media type of the body, lower case, without parameters ("application/json").
std::string media_type(const Request& req) {
  std::string type = req.header("content-type");
  // With no ';' find() gives npos and the whole value stays. "Application/JSON ; charset=utf-8"
  // ends up as "application/json".
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
  return lower(type);
}

bool changes_state(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool body_allowed(const Request& req, Body kind) {
  if (!changes_state(req.method) || req.body.empty()) return true;  // a bodiless POST (logout) stays fine
  const std::string type = media_type(req);
  switch (kind) {
    case Body::Json:
      return type == "application/json";
    case Body::Form:
      return type == "application/x-www-form-urlencoded";
    case Body::Multipart:
      return type == "multipart/form-data";
  }
  return false;
}

// Test controls answer plain HTTP clients only. A web page in a browser on this machine always
// sends an Origin on cross-origin writes, can send a body without a preflight only as text or a
// form, and needs a preflight for JSON; refusing all three keeps pages out.
std::optional<Response> refuse_browser(const Request& req) {
  if (req.method == "OPTIONS" || req.headers.count("origin"))  // present, even empty
    return fail(403, 403, "test controls refuse cross-origin requests");
  // Stricter than body_allowed(): here even a POST without a body must name the JSON type.
  if (req.method != "GET" && req.method != "HEAD" && media_type(req) != "application/json")
    return fail(415, 415, "test controls take Content-Type: application/json");
  return std::nullopt;
}

}  // namespace

// The bare throw raises the current exception again to sort it by type; outside a catch block it
// would end the process.
Response current_failure() {
  try {
    throw;
  } catch (const ApiFailure& f) {
    // The HTTP status and the envelope's code can differ: a failed login is status 400 with code
    // 1010.
    return fail(f.http, f.code, f.msg);
  } catch (const json::exception&) {
    return fail(400, 400, "请求参数不正确");
  } catch (...) {
    return fail(500, 500, "服务内部错误");
  }
}

// Parses the text anew on each call, so keep the result rather than calling it again.
json Ctx::body() const {
  auto j = parse_json_object(req.body);
  if (!j) throw ApiFailure(400, 400, "请求体不是有效的 JSON 对象");
  return *j;
}

// Empty segments are dropped, so "/a//b/" gives "a" and "b". Patterns and request paths both pass
// through here and are compared piece by piece.
std::vector<std::string> Router::split(const std::string& p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Registration order decides: handle() takes the first route that fits path and method, so a fixed
// segment must be added before a {name} in the same place.
void Router::add(const std::string& method, const std::string& pattern, Access access, Handler h, Body body) {
  routes_.push_back(Route{method, split(pattern), access, std::move(h), body});
}

void Router::allow_host(std::string host) {
  host = lower(host);
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";  // a bare IPv6 address
  if (!host.empty() && std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) hosts_.push_back(std::move(host));
}

bool Router::host_allowed(std::string_view header) const {
  const std::string h = lower(header);
  size_t end = h.find(h.starts_with('[') ? ']' : ':');
  // For "[::1]:80" the bracket is at 4, so end becomes 5 and the port part is ":80".
  if (h.starts_with('[')) {
    if (end == std::string::npos) return false;
    ++end;
  } else if (end == std::string::npos) {
    end = h.size();
  }
  const std::string_view port = std::string_view(h).substr(end);
  if (!port.empty()) {
    // A colon and one to five digits. The number is not compared with the port listened on.
    if (port.size() < 2 || port.size() > 6 || port[0] != ':') return false;
    for (char c : port.substr(1))
      if (c < '0' || c > '9') return false;
  }
  return std::find(hosts_.begin(), hosts_.end(), h.substr(0, end)) != hosts_.end();
}

void Router::add_cors(const Request& req, Response& r) const {
  if (req.header("origin") == kViewerOrigin) allow_viewer_origin(r);
}

Response Router::handle(const Request& req) {
  Response resp;
  const int64_t now =
      now_ms
          ? now_ms()
          : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (auto host = req.headers.find("host"); host != req.headers.end() && !host_allowed(host->second))
    return fail(421, 421, "主机名不属于本服务");  // no CORS headers either
  const auto normal = normal_path(req.path);
  if (!normal) return fail(404, 404, "接口不存在");  // a dot segment names nothing here
  const std::string& path = *normal;
  try {
    if (is_test_path(path)) {
      if (!test_controls || !req.remote_loopback) return fail(404, 404, "接口不存在");
      if (auto refused = refuse_browser(req)) return *refused;  // no CORS headers either
    }
    // Answered before route lookup and faults, so a preflight uses up no fault. For an origin
    // other than the viewer's the reply has no CORS headers, and the browser stops there.
    if (req.method == "OPTIONS") {
      resp.status = 204;
      resp.content_type.clear();
      add_cors(req, resp);
      return resp;
    }
    int delay = 0;
    if (faults) {
      FaultInjector::Fault f;
      if (faults->take(path, f)) {
        delay = f.delay_ms;
        // A status of 0 means delay alone: the request goes on and the delay is added to its
        // reply.
        if (f.status >= 400) {
          resp = f.status == 429 ? too_many(1) : fail(f.status, f.status, "注入的故障（测试）");
          resp.delay_ms = delay;
          add_cors(req, resp);
          return resp;
        }
      }
    }
    auto parts = split(path);
    const Route* hit = nullptr;
    bool path_known = false;
    std::map<std::string, std::string> params;
    // The parameters are collected per candidate, so a route that fails halfway leaves none
    // behind. path_known separates 405 (path exists, method does not) from 404.
    for (const auto& r : routes_) {
      if (r.parts.size() != parts.size()) continue;
      std::map<std::string, std::string> p;
      bool match = true;
      for (size_t i = 0; i < parts.size() && match; ++i) {
        const auto& seg = r.parts[i];
        if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}')
          p[seg.substr(1, seg.size() - 2)] = parts[i];
        else if (seg != parts[i])
          match = false;
      }
      if (!match) continue;
      path_known = true;
      if (r.method == req.method || (r.method == "GET" && req.method == "HEAD")) {
        hit = &r;
        params = std::move(p);
        break;
      }
    }
    if (!hit) {
      resp = path_known ? fail(405, 405, "不支持的请求方法") : fail(404, 404, "接口不存在");
    } else if (hit->access == Access::LoopbackTest && (!test_controls || !req.remote_loopback || !is_test_path(path))) {
      resp = fail(404, 404, "接口不存在");
    } else if (!body_allowed(req, hit->body)) {
      resp = fail(415, 415, hit->body == Body::Json ? "请求体须为 application/json" : "请求体类型不正确");
    } else {
      // This context ends with the call, so a handler that replies later must copy what it needs.
      Ctx ctx{req, std::move(params), std::nullopt, {}};
      auto tok = req.bearer();
      if (hit->access == Access::Account) {
        if (tok && resolve_token) ctx.account = resolve_token(*tok);
        if (!ctx.account) {
          resp = fail(401, 401, "未登录或登录已过期");
          resp.headers["WWW-Authenticate"] = "Bearer";
          // This return skips the common ending, so the delay and CORS headers are set here.
          resp.delay_ms = delay;
          add_cors(req, resp);
          return resp;
        }
        ctx.token = *tok;
      }
      int wait = 0;
      if (limiter && limiter->enabled() && hit->access != Access::LoopbackTest) {
        // The prefixes keep tokens and addresses apart in one map, and hashing keeps the token
        // itself out of it.
        std::string key = ctx.account ? "t:" + std::to_string(std::hash<std::string>{}(ctx.token)) : "a:" + req.remote;
        wait = limiter->take(key, now);
      }
      if (wait > 0) {
        resp = too_many(wait);
      } else {
        // Indexed by the Access value: a new value there needs a larger array.
        ++dispatched_[static_cast<size_t>(hit->access)];
        resp = hit->h(ctx);
      }
    }
    if (resp.later) {
      // The reply gets its CORS headers and injected delay when it comes.
      const bool viewer = req.header("origin") == kViewerOrigin;
      // Runs after handle() has returned, so it captures values, not the request. The longer delay
      // wins: an injected 500 ms over a reply's 200 gives 500.
      resp.later = [inner = std::move(resp.later), viewer, delay](Finish done) {
        inner([done = std::move(done), viewer, delay](Response r) {
          if (delay > r.delay_ms) r.delay_ms = delay;
          if (viewer) allow_viewer_origin(r);
          done(std::move(r));
        });
      };
      return resp;
    }
    if (delay > resp.delay_ms) resp.delay_ms = delay;
  } catch (...) {
    resp = current_failure();
  }
  add_cors(req, resp);
  return resp;
}

}  // namespace ds
