#include "updates/routes.hpp"

namespace ds::updates {

void register_routes(Router& router, std::shared_ptr<const UpdateServer> server) {
  auto serve = [server](Ctx& x) {
    auto r = server->handle(x.req);
    return r ? *r : fail(404, 404, "not found");
  };
  const std::string base(kPrefix);
  // The router answers OPTIONS (CORS preflight for app://localhost) itself.
  router.add("GET", base + "{file}", Access::Public, serve);
  router.add("GET", base + "{dir}/{file}", Access::Public, serve);
}

}  // namespace ds::updates
