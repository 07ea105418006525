/*
 * Fixes the registration order, which decides the match when two patterns fit one request.
 */
#include "routes.hpp"

namespace ds {

void register_all_routes(Router& r, Services& s) {
  register_auth_routes(r, s);
  register_user_routes(r, s);
  register_match_routes(r, s);
  register_test_routes(r, s);
  register_commerce_routes(r, s);
  register_update_routes(r, s);
}

}  // namespace ds
