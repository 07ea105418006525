#pragma once
#include <memory>

#include "router.hpp"
#include "updates/update_server.hpp"

namespace ds::updates {

// GET of the manifest, the policy and package files.
void register_routes(Router& router, std::shared_ptr<const UpdateServer> server);

}  // namespace ds::updates
