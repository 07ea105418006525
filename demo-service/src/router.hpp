#pragma once
// Route table. Modules register handlers with patterns such as
// "/api/prognova/matches/{id}/odds"; the router adds CORS, authentication, the per-caller
// rate limit, injected faults and the envelope for failures.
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

enum class Access { Public, Account, LoopbackTest };

class Router {
 public:
  void add(const std::string& method, const std::string& pattern, Access access, Handler h);
  Response handle(const Request& req);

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
  };
  static std::vector<std::string> split(const std::string& p);
  void add_cors(const Request& req, Response& r) const;
  std::vector<Route> routes_;
};

}  // namespace ds
