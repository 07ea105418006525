// Orders and refunds: refund windows, applications and their review.
#include "commerce/internal.hpp"

#include <map>

namespace ds::commerce {

// Works on the caller's PAID orders that have no window yet, so a window already set, by hand or
// by an earlier pass, keeps its deadline and reason.
void Commerce::refresh_windows(int64_t account) {
  // A match postponed or called off opens a refund window on its paid orders.
  auto st = store_.prepare(
      "SELECT o.order_no, p.match_id FROM cm_orders o JOIN cm_predictions p ON p.id = o.prediction_id "
      "WHERE o.account_id = ? AND o.refund_until_ms IS NULL AND o.status = 'PAID'");
  st.bind_all(account);
  // The rows are collected first, so the updates run after the SELECT has been read to its end.
  std::vector<std::pair<std::string, std::string>> todo;
  while (st.step()) todo.emplace_back(st.col_text(0), st.col_text(1));
  for (const auto& [order_no, match_id] : todo) {
    auto m = match(match_id);
    if (!m) continue;
    const char* reason = m->state == MatchInfo::State::Postponed   ? "比赛延期"
                         : m->state == MatchInfo::State::Cancelled ? "比赛取消"
                                                                   : nullptr;
    // For other states the column stays NULL, and the order is looked at again on the next call.
    if (!reason) continue;
    // Repeating the NULL test keeps a window that was set since the SELECT. The seven days run
    // from this pass, not from the time the match was called off.
    auto up = store_.prepare(
        "UPDATE cm_orders SET refund_until_ms = ?, refund_reason = ? WHERE order_no = ? AND refund_until_ms IS NULL");
    up.bind_all(now() + kRefundWindowMs, reason, order_no).run();
  }
}

// Moves refunds forward by elapsed time whenever orders or applications are read; no timer is
// involved here. PENDING becomes EXECUTING or FAILED after one review_ms, and EXECUTING becomes
// EXECUTED after two, both counted from creation. With review_ms 1000 and creation at 5000, the
// steps fall due at 6000 and 7000.
void Commerce::advance_refunds(int64_t account) {
  struct Due {
    std::string refund_no, order_no, status;
    int64_t created = 0, amount = 0;
    bool approve = false;
  };
  std::vector<Due> due;
  auto st = store_.prepare(
      "SELECT refund_no, order_no, status, created_ms, amount_cents, approve FROM cm_refunds "
      "WHERE account_id = ? AND status IN ('PENDING','EXECUTING') ORDER BY created_ms");
  st.bind_all(account);
  while (st.step())
    due.push_back({st.col_text(0), st.col_text(1), st.col_text(2), st.col_int(3), st.col_int(4), st.col_int(5) != 0});
  // One time for the whole pass, so both due tests and the stored refund_ms agree.
  const int64_t t = now();
  for (auto& d : due) {
    if (d.status == "PENDING" && t >= d.created + opt_.review_ms) {
      store_.transaction([&] {
        if (d.approve) {
          auto up = store_.prepare(
              "UPDATE cm_refunds SET status = 'EXECUTING', review_comment = '审核通过，退款处理中' "
              "WHERE refund_no = ? AND status = 'PENDING'");
          up.bind_all(d.refund_no).run();
        } else {
          auto up = store_.prepare(
              "UPDATE cm_refunds SET status = 'FAILED', review_comment = '经核对，分析正文与数据选项一致', "
              "fail_reason = '不符合退款条件' WHERE refund_no = ? AND status = 'PENDING'");
          up.bind_all(d.refund_no).run();
          // Without a changed row the refund was settled elsewhere, and the order must not be put
          // back to PAID on its account.
          if (store_.changes() != 1) return;
          // Back to PAID, which lets the buyer apply again while the window is open.
          auto o = store_.prepare("UPDATE cm_orders SET status = 'PAID' WHERE order_no = ? AND status = 'REFUNDING'");
          o.bind_all(d.order_no).run();
        }
      });
      // The local copy follows the row so that the next test can fire in the same pass: an
      // approved refund first looked at after two review times goes from PENDING to EXECUTED at
      // once.
      d.status = d.approve ? "EXECUTING" : "FAILED";
    }
    if (d.status == "EXECUTING" && t >= d.created + 2 * opt_.review_ms) {
      // Marking the application executed, the order refunded and the gold returned commit
      // together; the conditional update makes a second pass a no-op.
      store_.transaction([&] {
        auto up = store_.prepare(
            "UPDATE cm_refunds SET status = 'EXECUTED', refund_ms = ? WHERE refund_no = ? AND status = 'EXECUTING'");
        up.bind_all(t, d.refund_no).run();
        // Stops here unless this pass made the change, so the wallet cannot be credited twice.
        if (store_.changes() != 1) return;
        auto o = store_.prepare(
            "UPDATE cm_orders SET status = 'REFUNDED', refund_ms = ?, refund_cents = ? WHERE order_no = ?");
        o.bind_all(t, d.amount, d.order_no).run();
        auto ch = store_.prepare("SELECT channel, prediction_id FROM cm_orders WHERE order_no = ?");
        ch.bind_all(d.order_no);
        if (!ch.step()) return;
        std::string channel = ch.col_text(0), pid = ch.col_text(1);
        // Gold goes back to the wallet; a card payment goes back to the card (outside the demo).
        if (channel == "GOLD") {
          auto w = store_.prepare("UPDATE cm_wallets SET balance_cents = balance_cents + ? WHERE account_id = ?");
          w.bind_all(d.amount, account).run();
        }
        // Matching the order number as well leaves alone an unlock of the same analysis that is
        // recorded under another order.
        auto un = store_.prepare("DELETE FROM cm_unlocks WHERE account_id = ? AND prediction_id = ? AND order_no = ?");
        un.bind_all(account, pid, d.order_no).run();
      });
    }
  }
}

// Windows and refunds are brought up to date before the count and the page are read, so the list
// shows their current state.
json Commerce::list_orders(int64_t account, const Request& q) {
  ensure_wallet(account);
  refresh_windows(account);
  advance_refunds(account);
  // Text that is not a whole number falls back to page 1 and size 20; numbers out of range are
  // clamped, so size 500 becomes 100 and page 0 becomes 1.
  int64_t page = std::clamp<int64_t>(to_int(q.q("pageNum")).value_or(1), 1, 1000000);
  int64_t size = std::clamp<int64_t>(to_int(q.q("pageSize")).value_or(20), 1, 100);
  int64_t total = 0;
  {
    auto c = store_.prepare("SELECT COUNT(*) FROM cm_orders WHERE account_id = ?");
    c.bind_all(account);
    if (c.step()) total = c.col_int(0);
  }
  // The LEFT JOIN keeps an order in the list even if its analysis row is gone, in line with the
  // total, which counts orders alone. order_no breaks ties in pay time, so pages do not overlap
  // through an unstable order.
  auto st = store_.prepare(
      "SELECT o.order_no, o.prediction_id, o.price_cents, o.channel, o.status, o.pay_us, o.refund_until_ms, "
      "o.refund_reason, o.refund_ms, o.refund_cents, p.match_id, p.home, p.home_i18n, p.away, p.away_i18n "
      "FROM cm_orders o LEFT JOIN cm_predictions p ON p.id = o.prediction_id WHERE o.account_id = ? "
      "ORDER BY o.pay_us DESC, o.order_no LIMIT ? OFFSET ?");
  // Page 3 of size 20 skips 40 rows. The clamps above keep the product below 100 million, far from
  // overflow.
  st.bind_all(account, size, (page - 1) * size);
  json records = json::array();
  static const std::map<std::string, std::string> names = {
      {"PAID", "已支付"}, {"REFUNDING", "退款中"}, {"REFUNDED", "已退款"}};
  while (st.step()) {
    std::string status = st.col_text(4);
    auto nm = names.find(status);
    std::string home = st.col_text(12).empty() ? st.col_text(11) : st.col_text(12);
    std::string away = st.col_text(14).empty() ? st.col_text(13) : st.col_text(14);
    json o = {{"orderNo", st.col_text(0)},
              {"predictionId", st.col_text(1)},
              {"matchId", st.col_text(10)},
              {"title", "分析 · " + home + " vs " + away},
              {"priceCents", st.col_int(2)},
              {"channel", st.col_text(3)},
              {"status", status},
              {"statusName", nm == names.end() ? status : nm->second},
              {"payTime", service_time(st.col_int(5))}};
    // A refunded order no longer shows its window, although the columns remain set.
    if (!st.col_null(6) && status != "REFUNDED") {
      o["refundEligibleUntil"] = service_time(st.col_int(6) * 1000);
      o["refundEligibleReason"] = st.col_text(7);
    }
    if (!st.col_null(8)) {
      o["refundTime"] = service_time(st.col_int(8) * 1000);
      o["refundCents"] = st.col_int(9);
    }
    records.push_back(std::move(o));
  }
  return {{"records", records}, {"total", total}, {"pageNum", page}, {"pageSize", size}};
}

// Checks run from existence and ownership to state, amount and deadline, so the error names the
// first rule broken. On success the application waits as PENDING for advance_refunds.
json Commerce::apply_refund(int64_t account, const std::string& order_no, const json& body) {
  // Both passes come before the order is read: the first may open the window this request needs,
  // the second may settle an earlier application and return the order to PAID.
  refresh_windows(account);
  advance_refunds(account);
  auto st = store_.prepare(
      "SELECT account_id, price_cents, status, refund_until_ms, refund_reason FROM cm_orders WHERE order_no = ?");
  st.bind_all(order_no);
  if (!st.step()) fail_with(404, code::kOrderNotFound, "订单不存在");
  if (st.col_int(0) != account) fail_with(403, code::kNotYourOrder, "该订单不属于当前账号");
  const int64_t price = st.col_int(1);
  const std::string status = st.col_text(2);
  const bool has_window = !st.col_null(3);
  const int64_t until = has_window ? st.col_int(3) : 0;
  const std::string window_reason = st.col_text(4);
  {
    // Tested before the order status, so an order already being refunded gets this specific error
    // instead of the general one about its status.
    auto open = store_.prepare(
        "SELECT 1 FROM cm_refunds WHERE order_no = ? AND status IN ('PENDING','EXECUTING')");
    open.bind_all(order_no);
    if (open.step()) fail_with(409, code::kRefundOpen, "该订单已有未完结的退款申请");
  }
  if (status != "PAID" || !has_window) fail_with(409, code::kRefundStatus, "当前订单状态不允许申请退款");
  auto amount = body_cents(body, "refundAmountCents");
  if (!amount) fail_with(400, code::kRefundPartial, "缺少退款金额");
  if (*amount > price) fail_with(409, code::kRefundTooMuch, "退款金额超过订单原价");
  // For a price of 500, 600 fails above as too much, 499 fails here as partial, and only 500
  // passes.
  if (*amount != price) fail_with(409, code::kRefundPartial, "仅支持全额退款");
  // The deadline itself is already too late: a request at exactly until is refused.
  if (now() >= until) fail_with(409, code::kRefundWindow, "REFUND_WINDOW_EXPIRED: 退款申请窗口已过");
  std::string reason = body_text(body, "reason");
  // The buyer's words come first, then the reason of the window, then the default. Approval below
  // looks at the window's reason, so the buyer's text cannot change it.
  if (reason.empty()) reason = window_reason.empty() ? kDefaultRefundReason : window_reason;
  if (reason.size() > 500) reason.resize(500);
  // Called-off matches are refunded; claims that the text and the pick disagree are
  // reviewed against the analysis, which in the demo always agrees.
  bool approve = window_reason != kContentMismatch;
  std::string refund_no = new_number("RF");
  // The application and the order's move to REFUNDING belong together: a rejection in
  // advance_refunds puts back to PAID only an order that is REFUNDING.
  store_.transaction([&] {
    auto ins = store_.prepare(
        "INSERT INTO cm_refunds(refund_no, order_no, account_id, amount_cents, reason, status, approve, created_ms) "
        "VALUES(?,?,?,?,?,'PENDING',?,?)");
    ins.bind_all(refund_no, order_no, account, *amount, reason, approve ? 1 : 0, now()).run();
    auto o = store_.prepare("UPDATE cm_orders SET status = 'REFUNDING' WHERE order_no = ? AND status = 'PAID'");
    o.bind_all(order_no).run();
  });
  return {{"refundNo", refund_no}, {"orderNo", order_no}, {"status", "PENDING"}, {"refundAmountCents", *amount}};
}

json Commerce::refund_applications(int64_t account, const std::string& order_no) {
  {
    auto st = store_.prepare("SELECT account_id FROM cm_orders WHERE order_no = ?");
    st.bind_all(order_no);
    if (!st.step()) fail_with(404, code::kOrderNotFound, "订单不存在");
    if (st.col_int(0) != account) fail_with(403, code::kNotYourOrder, "该订单不属于当前账号");
  }
  // Runs after the ownership check and before the list is read, so a review that has fallen due
  // shows its result in this reply.
  advance_refunds(account);
  auto st = store_.prepare(
      "SELECT refund_no, status, amount_cents, reason, review_comment, fail_reason, created_ms, refund_ms "
      "FROM cm_refunds WHERE order_no = ? ORDER BY created_ms, refund_no");
  st.bind_all(order_no);
  json out = json::array();
  while (st.step()) {
    json a = {{"refundNo", st.col_text(0)},
              {"orderNo", order_no},
              {"status", st.col_text(1)},
              {"refundAmountCents", st.col_int(2)},
              {"reason", st.col_text(3)},
              {"createTime", service_time(st.col_int(6) * 1000)}};
    // Comment, failure reason and refund time stay out of the reply until the review has written
    // them.
    if (!st.col_null(4)) a["reviewComment"] = st.col_text(4);
    if (!st.col_null(5)) a["failReason"] = st.col_text(5);
    if (!st.col_null(7)) a["refundTime"] = service_time(st.col_int(7) * 1000);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace ds::commerce
