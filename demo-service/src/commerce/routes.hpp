#pragma once
#include <memory>

#include "commerce/commerce.hpp"
#include "router.hpp"

namespace ds::commerce {

// REST routes under /api/prognova, the checkout pages under /checkout/ and, when the
// router allows them, the commerce test controls.
void register_routes(Router& router, std::shared_ptr<Commerce> commerce);

// The checkout page for a payment or recharge (HTML).
std::string checkout_page(const CheckoutView& v, const std::string& note);

}  // namespace ds::commerce
