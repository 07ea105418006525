#pragma once
// Route table. Modules register handlers with patterns such as
// "/api/prognova/matches/{id}/odds"; the router adds CORS, authentication, the per-caller
// rate limit, injected faults and the envelope for failures. Every decision about a request
// (its route, the test-control rule, its faults) is made on one path, normal_path() of it.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http_types.hpp"
#include "rate_limit.hpp"

namespace ds {

struct Ctx {
  const Request& req;
  std::map<std::string, std::string> params;
  std::optional<int64_t> account;
  std::string token;
  const std::string& param(const std::string& k) const { return params.at(k); }
  // The request body as a JSON object; throws ApiFailure(400) when malformed.
  json body() const;
};

using Handler = std::function<Response(Ctx&)>;

// The envelope for the exception being handled (called in a catch block): ApiFailure as it
// says, a JSON error as 400, anything else as 500.
Response current_failure();

enum class Access { Public, Account, LoopbackTest };
// What a route's request body may be. A browser page may send text or a form to any site without
// asking first, but JSON only after a preflight this service refuses: a POST, PUT, PATCH or
// DELETE with a body must be JSON (415 otherwise) unless its route takes a form or an upload.
enum class Body { Json, Form, Multipart };

class Router {
 public:
  void add(const std::string& method, const std::string& pattern, Access access, Handler h, Body body = Body::Json);
  Response handle(const Request& req);

  // Host header values (lower case, without the port) a request may name besides the loopback
  // names 127.0.0.1, [::1] and localhost. Anything else is refused (421): a page of another site
  // whose name was made to point at this machine (DNS rebinding) names its own host.
  void allow_host(std::string host);
  bool host_allowed(std::string_view host_header) const;
  // Requests that reached a handler, by the route's access (the fuzz targets check who got in).
  uint64_t dispatched(Access a) const { return dispatched_[static_cast<size_t>(a)]; }

  std::function<std::optional<int64_t>(const std::string&)> resolve_token;
  std::function<int64_t()> now_ms;
  RateLimiter* limiter = nullptr;
  FaultInjector* faults = nullptr;
  bool test_controls = false;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> parts;
    Access access;
    Handler h;
    Body body;
  };
  static std::vector<std::string> split(const std::string& p);
  void add_cors(const Request& req, Response& r) const;
  std::vector<Route> routes_;
  std::vector<std::string> hosts_ = {"127.0.0.1", "[::1]", "localhost"};
  std::array<uint64_t, 3> dispatched_{};
};

}  // namespace ds
