/*
 * Matches a request to a registered route and turns whatever happens into one Response. handle
 * works in stages: test-path gate, preflight, injected fault, route match, authentication, rate
 * limit, handler. A stage may answer early, so the order matters: a fault is used up even on an
 * unknown path, while a 401 costs no rate-limit token. Handlers report errors by throwing, and
 * handle converts the exceptions into failure responses. The resolve_token, limiter and faults
 * hooks are optional.
 */
#include "router.hpp"

#include <cctype>
#include <chrono>
#include <functional>

namespace ds {

namespace {
// rfind at position 0 is a prefix test; the trailing slash keeps "/__testing" from counting as a
// test path.
bool is_test_path(const std::string& path) { return path == "/__test" || path.rfind("/__test/", 0) == 0; }

// Test controls answer plain HTTP clients only. A web page in a browser on this machine always
// sends an Origin on cross-origin writes, can send a body without a preflight only as text or a
// form, and needs a preflight for JSON; refusing all three keeps pages out.
std::optional<Response> refuse_browser(const Request& req) {
  if (req.method == "OPTIONS" || !req.header("origin").empty())
    return fail(403, 403, "test controls refuse cross-origin requests");
  if (req.method != "GET" && req.method != "HEAD") {
    std::string type = req.header("content-type");
    // Parameters are cut off before comparing: "application/json; charset=utf-8" becomes
    // "application/json".
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (type != "application/json") return fail(415, 415, "test controls take Content-Type: application/json");
  }
  return std::nullopt;
}
}  // namespace

// Parses the text anew on each call, so a handler should keep the result.
json Ctx::body() const {
  auto j = parse_json_object(req.body);
  if (!j) throw ApiFailure(400, 400, "请求体不是有效的 JSON 对象");
  return *j;
}

// Used for both patterns and request paths. Empty segments are dropped, so "/a//b/" and "/a/b"
// both give "a", "b".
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

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler h) {
  routes_.push_back(Route{method, split(pattern), access, std::move(h)});
}

void Router::add_cors(const Request& req, Response& r) const {
  if (req.header("origin") == kViewerOrigin) allow_viewer_origin(r);
}

Response Router::handle(const Request& req) {
  Response resp;
  const int64_t now = now_ms ? now_ms()
                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
  try {
    if (is_test_path(req.path)) {
      if (!test_controls || !req.remote_loopback) return fail(404, 404, "接口不存在");
      if (auto refused = refuse_browser(req)) return *refused;  // no CORS headers either
    }
    // Preflights are answered before faults and routing, so they neither use up a fault nor need a
    // registered route.
    if (req.method == "OPTIONS") {
      resp.status = 204;
      resp.content_type.clear();
      add_cors(req, resp);
      return resp;
    }
    int delay = 0;
    if (faults) {
      FaultInjector::Fault f;
      // The path must equal the one given to set; patterns are not expanded here.
      if (faults->take(req.path, f)) {
        delay = f.delay_ms;
        // A fault without an error status falls through to the normal answer and only leaves its
        // delay behind.
        if (f.status >= 400) {
          resp = f.status == 429 ? too_many(1) : fail(f.status, f.status, "注入的故障（测试）");
          resp.delay_ms = delay;
          add_cors(req, resp);
          return resp;
        }
      }
    }
    auto parts = split(req.path);
    const Route* hit = nullptr;
    bool path_known = false;
    std::map<std::string, std::string> params;
    // Routes are tried in registration order and the first fit of path and method wins. A path
    // that fits under another method only sets path_known, which turns the 404 into a 405.
    for (const auto& r : routes_) {
      if (r.parts.size() != parts.size()) continue;
      std::map<std::string, std::string> p;
      bool match = true;
      for (size_t i = 0; i < parts.size() && match; ++i) {
        const auto& seg = r.parts[i];
        // "{id}" captures the segment under the key "id"; a bare "{}" is too short and is compared
        // literally.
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
    } else if (hit->access == Access::LoopbackTest && (!test_controls || !req.remote_loopback)) {
      resp = fail(404, 404, "接口不存在");
    } else {
      Ctx ctx{req, std::move(params), std::nullopt, {}};
      auto tok = req.bearer();
      if (hit->access == Access::Account) {
        // Without a resolve_token hook no account is found, so Account routes answer 401.
        if (tok && resolve_token) ctx.account = resolve_token(*tok);
        if (!ctx.account) {
          resp = fail(401, 401, "未登录或登录已过期");
          resp.headers["WWW-Authenticate"] = "Bearer";
          resp.delay_ms = delay;
          add_cors(req, resp);
          return resp;
        }
        ctx.token = *tok;
      }
      int wait = 0;
      if (limiter && limiter->enabled() && hit->access != Access::LoopbackTest) {
        // The prefixes keep token keys and address keys apart in the shared limiter. The token is
        // hashed, so the bucket map does not hold it in plain form.
        std::string key = ctx.account ? "t:" + std::to_string(std::hash<std::string>{}(ctx.token))
                                      : "a:" + req.remote;
        wait = limiter->take(key, now);
      }
      if (wait > 0) {
        resp = too_many(wait);
      } else {
        resp = hit->h(ctx);
      }
    }
    // The longer delay wins; an injected delay is not added to one the handler set.
    if (delay > resp.delay_ms) resp.delay_ms = delay;
  } catch (const ApiFailure& f) {
    resp = fail(f.http, f.code, f.msg);
  } catch (const json::exception&) {
    // This handler must stay ahead of the std::exception one, which would otherwise catch JSON
    // errors too and answer 500.
    resp = fail(400, 400, "请求参数不正确");
  } catch (const std::exception&) {
    resp = fail(500, 500, "服务内部错误");
  }
  add_cors(req, resp);
  return resp;
}

}  // namespace ds
