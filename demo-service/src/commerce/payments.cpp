// Card payments of analyses and recharges of gold, as the viewer starts and confirms them.
#include "commerce/internal.hpp"

namespace ds::commerce {

// Trailing slashes are cut so that the path is joined with exactly one. With no callback or an
// empty base the result is a bare path starting with /checkout/.
std::string Commerce::pay_url(const std::string& pay_no) const {
  std::string base = opt_.public_base ? opt_.public_base() : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/checkout/" + pay_no;
}

// Gives a copy of the row as it is now, or nullopt for an unknown number. After close_payment a
// caller must load again to see the new status.
std::optional<Payment> load_payment(Store& s, const std::string& pay_no) {
  auto st = s.prepare(
      "SELECT pay_no, kind, account_id, prediction_id, amount_cents, status, fail_reason, expired, expires_ms, "
      "order_no FROM cm_payments WHERE pay_no = ?");
  st.bind_all(pay_no);
  if (!st.step()) return std::nullopt;
  Payment p;
  p.pay_no = st.col_text(0);
  p.kind = st.col_text(1);
  p.account = st.col_int(2);
  p.prediction_id = st.col_text(3);
  p.amount = st.col_int(4);
  p.status = st.col_text(5);
  p.fail_reason = st.col_text(6);
  p.expired = st.col_int(7) != 0;
  p.expires_ms = st.col_int(8);
  p.order_no = st.col_text(9);
  return p;
}

// Closes an open payment; false when it was no longer open.
bool close_payment(Store& s, const std::string& pay_no, const char* status, const std::string& reason, bool expired) {
  // The status test in the WHERE clause lets just one closer win: the first changes one row, a
  // later one changes none and gets false. A payment already PAID therefore cannot be overwritten
  // here. changes() has to be read before another statement runs.
  auto st = s.prepare("UPDATE cm_payments SET status = ?, fail_reason = ?, expired = ? WHERE pay_no = ? AND status = 'OPEN'");
  st.bind_all(status, reason, expired ? 1 : 0, pay_no).run();
  return s.changes() == 1;
}

json Commerce::start_content_payment(int64_t account, const json& body) {
  ensure_wallet(account);
  std::string id = body_text(body, "predictionId");
  if (id.empty()) fail_with(400, 400, "缺少 predictionId");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kPayAlreadyUnlocked, "已解锁，无需支付");
  // A missing price is refused here, before the dereferences below; 0 is a valid price and takes
  // the free path.
  if (!r->price || *r->price < 0) fail_with(409, code::kPriceUnavailable, "价格待刷新，请稍后重试");
  require_on_sale(*r, code::kSoldOut);
  if (*r->price == 0) {  // nothing to pay: unlock at once
    store_.transaction([&] { grant(account, id, "FREE", ""); });
    return {{"unlocked", true}, {"payUrl", ""}, {"payNo", ""}};
  }
  // One open payment per analysis and account: a second start hands out the same page.
  auto open = store_.prepare(
      "SELECT pay_no, expires_ms FROM cm_payments WHERE kind = 'CONTENT' AND account_id = ? AND prediction_id = ? "
      "AND status = 'OPEN' AND expires_ms > ? ORDER BY created_ms DESC LIMIT 1");
  // The comparison is strict, to agree with the expiry test in confirm_content_payment: a payment
  // expiring at 5000 is handed out again at 4999, but at 5000 a new one is made.
  open.bind_all(account, id, now());
  if (open.step()) {
    std::string pay_no = open.col_text(0);
    // service_time takes microseconds, as the unscaled pay_us in list_orders shows, so millisecond
    // values are multiplied by 1000.
    return {{"unlocked", false}, {"payNo", pay_no}, {"payUrl", pay_url(pay_no)}, {"amountCents", *r->price},
            {"expireTime", service_time(open.col_int(1) * 1000)}};
  }
  std::string pay_no = new_number("CP");
  int64_t expires = now() + opt_.payment_ttl_ms;
  auto ins = store_.prepare(
      "INSERT INTO cm_payments(pay_no, kind, account_id, prediction_id, amount_cents, status, created_ms, expires_ms) "
      "VALUES(?, 'CONTENT', ?, ?, ?, 'OPEN', ?, ?)");
  ins.bind_all(pay_no, account, id, *r->price, now(), expires).run();
  return {{"unlocked", false}, {"payNo", pay_no}, {"payUrl", pay_url(pay_no)}, {"amountCents", *r->price},
          {"expireTime", service_time(expires * 1000)}};
}

// Reports how a payment stands and closes it when it can no longer succeed; it never marks one as
// paid. A wrong kind or another account's payment gets the same 404 as an unknown number.
json Commerce::confirm_content_payment(int64_t account, const std::string& pay_no) {
  auto p = load_payment(store_, pay_no);
  if (!p || p->kind != "CONTENT" || p->account != account) fail_with(404, code::kPaymentNotFound, "支付单不存在");
  if (p->status == "OPEN") {
    if (p->expires_ms <= now()) {
      // The result is ignored on purpose of the reload below: if the payment was settled in
      // between, the reply shows that status instead of a timeout.
      close_payment(store_, pay_no, "CLOSED", kExpiredText, true);
      p = load_payment(store_, pay_no);
    } else if (unlocked(account, p->prediction_id)) {
      // Closed before the throw, so the checkout page no longer finds an open payment for an
      // analysis the account already has.
      close_payment(store_, pay_no, "CLOSED", "已通过其他方式解锁，未扣款", false);
      fail_with(409, code::kAlreadyUnlocked, "已解锁");
    } else if (auto r = load(p->prediction_id); !r || r->closed) {
      close_payment(store_, pay_no, "FAILED", kClosedText, false);
      p = load_payment(store_, pay_no);
    } else {
      // Still open, in time and on sale: the caller gets a conflict and may ask again later.
      fail_with(409, code::kPaymentPending, "支付确认中，请稍后");
    }
  }
  json out = {{"payNo", pay_no}, {"status", p->status}, {"unlocked", p->status == "PAID"}, {"expired", p->expired}};
  if (p->status == "PAID") out["orderNo"] = p->order_no;
  if (!p->fail_reason.empty()) out["failReason"] = p->fail_reason;
  return out;
}

json Commerce::create_recharge(int64_t account, const json& body) {
  ensure_wallet(account);
  auto cents = body_cents(body, "amountCents");
  // The limit itself is allowed. body_cents has already turned fractions and unreadable text into
  // nullopt, so they end in the same error.
  if (!cents || *cents <= 0 || *cents > opt_.max_recharge_cents)
    fail_with(400, code::kBadAmount, "充值金额不正确");
  if (body_text(body, "channel") != "STRIPE") fail_with(400, code::kBadAmount, "不支持的支付渠道");
  std::string order_no = new_number("RC");
  int64_t expires = now() + opt_.payment_ttl_ms;
  auto ins = store_.prepare(
      "INSERT INTO cm_payments(pay_no, kind, account_id, amount_cents, status, created_ms, expires_ms) "
      "VALUES(?, 'RECHARGE', ?, ?, 'OPEN', ?, ?)");
  ins.bind_all(order_no, account, *cents, now(), expires).run();
  return {{"orderNo", order_no}, {"payUrl", pay_url(order_no)}, {"amountCents", *cents}, {"channel", "STRIPE"},
          {"expireTime", service_time(expires * 1000)}};
}

// Moves a paid recharge from PAID to CREDITED and adds its amount to the wallet. An open one is
// either still pending or closed here as expired, and both cases throw.
json Commerce::capture_recharge(int64_t account, const std::string& order_no) {
  ensure_wallet(account);
  auto p = load_payment(store_, order_no);
  if (!p || p->kind != "RECHARGE" || p->account != account) fail_with(404, code::kRechargeNotFound, "充值单不存在");
  if (p->status == "OPEN") {
    if (p->expires_ms > now()) fail_with(409, code::kRechargePending, "渠道尚未确认收款");
    close_payment(store_, order_no, "CLOSED", kExpiredText, true);
    fail_with(409, code::kRechargeClosed, "充值单已超时关闭");
  }
  if (p->status == "FAILED" || p->status == "CLOSED") fail_with(409, code::kRechargeClosed, "充值单已关闭");
  if (p->status == "PAID") {
    // The status change and the credit commit together; a repeated capture finds CREDITED.
    store_.transaction([&] {
      auto st = store_.prepare("UPDATE cm_payments SET status = 'CREDITED' WHERE pay_no = ? AND status = 'PAID'");
      st.bind_all(order_no).run();
      // Leaves only the lambda. When another capture got there first, the wallet is not credited
      // again and the method still answers with the balance.
      if (store_.changes() != 1) return;
      auto w = store_.prepare("UPDATE cm_wallets SET balance_cents = balance_cents + ? WHERE account_id = ?");
      w.bind_all(p->amount, account).run();
    });
  }
  // Read after the transaction, so the balance includes the credit. A repeated capture skips
  // straight to here and gets a success reply too.
  auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
  st.bind_all(account);
  int64_t bal = st.step() ? st.col_int(0) : 0;
  return {{"orderNo", order_no}, {"status", "CREDITED"}, {"amountCents", p->amount}, {"balance", gold_of(bal)}};
}

}  // namespace ds::commerce
