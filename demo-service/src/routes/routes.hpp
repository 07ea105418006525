#pragma once
#include "router.hpp"
#include "services.hpp"

namespace ds {

void register_auth_routes(Router& r, Services& s);
void register_user_routes(Router& r, Services& s);
void register_match_routes(Router& r, Services& s);
void register_test_routes(Router& r, Services& s);
void register_commerce_routes(Router& r, Services& s);
void register_update_routes(Router& r, Services& s);

// A handler that reads or changes the simulated world: it runs under the world's lock (the
// world thread advances it meanwhile otherwise) and sees it brought up to date.
inline Handler with_world(Services& s, Handler h) {
  return [&s, h = std::move(h)](Ctx& c) {
    auto lock = s.world_lock();
    s.tick();
    return h(c);
  };
}

// Every module's routes; a new module adds its register call here.
void register_all_routes(Router& r, Services& s);

}  // namespace ds
