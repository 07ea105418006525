// Unlock coupons.
#include "commerce/internal.hpp"

namespace ds::commerce {

json Commerce::coupons(int64_t account) {
  ensure_wallet(account);
  auto st = store_.prepare(
      "SELECT coupon_no, template_name, remaining FROM cm_coupons WHERE account_id = ? AND remaining > 0 "
      "ORDER BY created_ms, coupon_no");
  st.bind_all(account);
  json out = json::array();
  while (st.step())
    out.push_back({{"couponNo", st.col_text(0)}, {"templateName", st.col_text(1)}, {"remainingQuantity", st.col_int(2)}});
  return out;
}

// The analysis must exist, be still locked for this account and be on sale before the coupon is
// touched, so a refused request costs no coupon.
json Commerce::unlock_with_coupon(int64_t account, const std::string& id, const json& body) {
  ensure_wallet(account);
  std::string coupon = body_text(body, "couponNo");
  if (coupon.empty()) fail_with(400, 400, "缺少 couponNo");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  require_on_sale(*r, code::kSoldOut);
  store_.transaction([&] {
    // Owner and remaining count are tested inside the UPDATE: a coupon with remaining 1 drops to
    // 0, and the next use matches no row. An unknown or foreign coupon fails the same way.
    auto use = store_.prepare(
        "UPDATE cm_coupons SET remaining = remaining - 1 WHERE coupon_no = ? AND account_id = ? AND remaining > 0");
    use.bind_all(coupon, account).run();
    if (store_.changes() != 1) fail_with(409, code::kCouponUnusable, "优惠券不可用或已用完");
    grant(account, id, "COUPON", "");
  });
  // Loaded again because r was read before the grant.
  return record(*load(id), account, true);
}

}  // namespace ds::commerce
