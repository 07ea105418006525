// The checkout page's side of a payment: what it shows and what its buttons do.
#include "commerce/internal.hpp"

#include <sodium.h>

namespace ds::commerce {

// Expiry is applied when the payment is read: an OPEN payment past its time is closed here before
// the view is built. An unknown number gives nullopt.
std::optional<CheckoutView> Commerce::checkout(const std::string& pay_no) {
  auto p = load_payment(store_, pay_no);
  if (!p) return std::nullopt;
  // The limit itself counts as expired: with expires_ms 1000, a call at 999 still sees it open and
  // a call at 1000 closes it.
  if (p->status == "OPEN" && p->expires_ms <= now()) {
    close_payment(store_, pay_no, "CLOSED", kExpiredText, true);
    // The copy read above still says OPEN, so it is read again to show the closed status and its
    // reason.
    p = load_payment(store_, pay_no);
  }
  CheckoutView v;
  v.pay_no = p->pay_no;
  v.kind = p->kind;
  v.amount_cents = p->amount;
  v.expires_ms = p->expires_ms;
  v.status = p->status;
  v.fail_reason = p->fail_reason;
  v.expired = p->expired;
  if (p->kind == "CONTENT") {
    v.title = "解锁分析";
    // If the analysis cannot be loaded, the general title set above stays.
    if (auto r = load(p->prediction_id)) {
      std::string home = r->home_i18n.empty() ? r->home : r->home_i18n;
      std::string away = r->away_i18n.empty() ? r->away : r->away_i18n;
      v.title = "解锁分析 · " + home + " vs " + away;
    }
  } else {
    v.title = "金币充值";
  }
  return v;
}

// A payment that is no longer OPEN comes back unchanged, so a second click on a button does
// nothing more. Both an unknown number and an unknown action give nullopt.
std::optional<CheckoutView> Commerce::checkout_action(const std::string& pay_no, const std::string& action) {
  auto view = checkout(pay_no);  // closes it first when it has expired
  if (!view || view->status != "OPEN") return view;
  auto p = load_payment(store_, pay_no);
  if (action == "fail") {
    close_payment(store_, pay_no, "FAILED", "银行卡支付被拒绝（演示）", false);
  } else if (action == "cancel") {
    close_payment(store_, pay_no, "CLOSED", "已取消支付，未扣款", false);
  } else if (action == "pay") {
    if (p->kind == "RECHARGE") {
      // The status condition lets just one call move the payment out of OPEN. This branch writes
      // the payment row and credits no gold.
      auto st = store_.prepare("UPDATE cm_payments SET status = 'PAID', paid_ms = ? WHERE pay_no = ? AND status = 'OPEN'");
      st.bind_all(now(), pay_no).run();
    } else {
      // The analysis is loaded afresh because it may have been unlocked, closed or sold out since
      // the payment was started; each of these ends the payment without an order.
      auto r = load(p->prediction_id);
      if (!r || unlocked(p->account, p->prediction_id)) {
        close_payment(store_, pay_no, "CLOSED", "该分析已解锁，未扣款", false);
      } else if (r->closed) {  // the page may have been left open past kick-off
        close_payment(store_, pay_no, "FAILED", kClosedText, false);
      } else if (sold_out(r->sold_base, r->sold, r->stock)) {
        close_payment(store_, pay_no, "FAILED", "该分析已售罄，未扣款", false);
      } else {
        std::string order_no = new_number("CO");
        try {
          // Payment, order and unlock are written together, so a paid payment cannot exist without
          // its order and access.
          store_.transaction([&] {
          auto st = store_.prepare(
              "UPDATE cm_payments SET status = 'PAID', paid_ms = ?, order_no = ? WHERE pay_no = ? AND status = 'OPEN'");
          st.bind_all(now(), order_no, pay_no).run();
          // No changed row means the payment is no longer OPEN; leaving here skips the order and
          // the unlock.
          if (store_.changes() != 1) return;
          auto o = store_.prepare(
              "INSERT INTO cm_orders(order_no, account_id, prediction_id, price_cents, channel, status, pay_us, pay_no) "
              "VALUES(?,?,?,?,'CARD','PAID',?,?)");
          // Milliseconds become microseconds with a random remainder of 0 to 999: 5000 ms gives a
          // value from 5000000 to 5000999.
          o.bind_all(order_no, p->account, p->prediction_id, p->amount,
                     now() * 1000 + static_cast<int64_t>(randombytes_uniform(1000)), pay_no)
              .run();
            // Throws when the last piece of stock is gone, which abandons the writes above and
            // leads to the catch below.
            grant(p->account, p->prediction_id, "CARD", order_no);
          });
        } catch (const ApiFailure&) {  // sold out meanwhile: nothing was written
          close_payment(store_, pay_no, "FAILED", "该分析已售罄，未扣款", false);
        }
      }
    }
  } else {
    return std::nullopt;
  }
  return checkout(pay_no);
}

}  // namespace ds::commerce
