#pragma once
#include "router.hpp"
#include "services.hpp"

namespace ds {

inline constexpr const char* kApi = "/api/prognova";

void register_auth_routes(Router& r, Services& s);
void register_user_routes(Router& r, Services& s);
void register_match_routes(Router& r, Services& s);
void register_test_routes(Router& r, Services& s);
void register_commerce_routes(Router& r, Services& s);
void register_update_routes(Router& r, Services& s);

// Every module's routes; a new module adds its register call here.
void register_all_routes(Router& r, Services& s);

}  // namespace ds
