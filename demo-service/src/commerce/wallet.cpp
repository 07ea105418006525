// Gold: a new account's wallet and coupons, the balance, buying an analysis with gold.
#include "commerce/internal.hpp"

#include <sodium.h>

namespace ds::commerce {

// Looks for the row first, so a known account costs one read and no write transaction.
void Commerce::ensure_wallet(int64_t account) {
  {
    auto st = store_.prepare("SELECT 1 FROM cm_wallets WHERE account_id = ?");
    st.bind_all(account);
    if (st.step()) return;
  }
  // A new account gets some gold and two unlock coupons, so the demo can be tried at once.
  store_.transaction([&] {
    auto w = store_.prepare("INSERT OR IGNORE INTO cm_wallets(account_id, balance_cents, created_ms) VALUES(?,?,?)");
    w.bind_all(account, opt_.start_gold_cents, now()).run();
    // No row inserted means the wallet appeared after the check above; leaving here keeps the
    // coupons from being handed out a second time.
    if (store_.changes() == 0) return;
    const char* names[] = {"免费解锁券", "新人体验券"};
    for (const char* n : names) {
      auto c = store_.prepare(
          "INSERT INTO cm_coupons(coupon_no, account_id, template_name, remaining, created_ms) VALUES(?,?,?,1,?)");
      c.bind_all(new_number("CU"), account, n, now()).run();
    }
  });
}

json Commerce::gold(int64_t account) {
  ensure_wallet(account);
  // Goes before the SELECT, so that a balance changed by this call is already in the answer.
  advance_refunds(account);
  auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
  st.bind_all(account);
  int64_t cents = st.step() ? st.col_int(0) : 0;
  return {{"balance", gold_of(cents)}, {"balanceCents", cents}, {"currency", "GOLD"}};
}

json Commerce::buy_with_gold(int64_t account, const json& body) {
  ensure_wallet(account);
  std::string id = body_text(body, "predictionId");
  if (id.empty()) fail_with(400, 400, "缺少 predictionId");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  // A missing and a negative price are both treated as not yet known, while exactly 0 is refused
  // separately below because free analyses create no order.
  if (!r->price || *r->price < 0) fail_with(409, code::kPriceUnavailable, "价格待刷新，请稍后重试");
  if (*r->price == 0) fail_with(409, code::kFreeNoOrder, "免费分析无需购买，请直接解锁");
  require_on_sale(*r, code::kSoldOut);
  const int64_t price = *r->price;
  std::string order_no = new_number("GO");
  int64_t balance = 0;
  // The debit, the order and the unlock share one transaction, so that they are committed
  // together.
  store_.transaction([&] {
    auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
    st.bind_all(account);
    balance = st.step() ? st.col_int(0) : 0;
    if (balance <= 0) fail_with(409, code::kWalletEmpty, "金币余额不足");
    if (balance < price) fail_with(409, code::kBalanceShort, "金币余额不足");
    // The balance is tested again inside the UPDATE, so the debit cannot take it below zero; no
    // changed row is reported as too little gold.
    auto pay = store_.prepare(
        "UPDATE cm_wallets SET balance_cents = balance_cents - ? WHERE account_id = ? AND balance_cents >= ?");
    pay.bind_all(price, account, price).run();
    if (store_.changes() != 1) fail_with(409, code::kBalanceShort, "金币余额不足");
    auto o = store_.prepare(
        "INSERT INTO cm_orders(order_no, account_id, prediction_id, price_cents, channel, status, pay_us) "
        "VALUES(?,?,?,?,'GOLD','PAID',?)");
    // Milliseconds become microseconds with a random remainder: 5000 ms gives a value from 5000000
    // to 5000999, which spreads out orders made in the same millisecond.
    o.bind_all(order_no, account, id, price, now() * 1000 + static_cast<int64_t>(randombytes_uniform(1000))).run();
    grant(account, id, "GOLD", order_no);
  });
  // Computed from the balance read inside the transaction, which saves a second query.
  return {{"orderNo", order_no}, {"priceCents", price}, {"balance", gold_of(balance - price)}};
}

}  // namespace ds::commerce
