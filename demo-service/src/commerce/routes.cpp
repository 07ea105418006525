/*
 * Exposes Commerce over HTTP: JSON endpoints for accounts, HTML checkout pages for a browser, and
 * loopback test controls. The JSON handlers take the account, path parameters and body from the
 * request context, call one Commerce method and wrap its result with ok(). The checkout pages need
 * no account; the payment number in the path selects the payment. Their buttons post back to the
 * same path plus an action, and the handler renders the page again from the view that Commerce
 * returns. All handlers share one Commerce object.
 */
#include "commerce/routes.hpp"

#include <cstdio>

namespace ds::commerce {

namespace {

// Reads the input once, character by character, so the ampersands it writes are not escaped again.
// Both quote characters are covered because results also go inside attribute values; UTF-8 bytes
// pass through unchanged.
std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default: o += c;
    }
  }
  return o;
}

// Drops needless decimals: 1250 cents give "12.50" and then "12.5", while 1200 give "12.00" and
// then "12".
std::string gold_text(int64_t cents) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // The point stops the zero-stripping loop, so 1000 cents end as "10" and not "1"; only then is
  // the bare point removed.
  if (s.back() == '.') s.pop_back();
  return s + " 金币";
}

Response html(int status, std::string body) {
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(body);
  // The page shows a payment's current status, so a stored copy could offer buttons for one that
  // is already settled.
  r.headers["Cache-Control"] = "no-store";
  // Scripts and outside resources are blocked. The page relies on just the two exceptions: its
  // inline styles, and forms that post to its own origin.
  r.headers["Content-Security-Policy"] = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'";
  r.headers["X-Frame-Options"] = "DENY";
  return r;
}

// Two statuses mean success. Any status not named here counts as ended without payment, and the
// expired flag then chooses between timed out and closed.
const char* status_text(const CheckoutView& v) {
  if (v.status == "OPEN") return "待支付";
  if (v.status == "PAID" || v.status == "CREDITED") return "支付成功";
  if (v.status == "FAILED") return "支付失败";
  return v.expired ? "已超时" : "已关闭";
}

}  // namespace

// Builds the whole page from the view alone and makes no calls back into Commerce. Text from the
// view or the note must go through esc(); the result of status_text() is a fixed literal and needs
// none.
std::string checkout_page(const CheckoutView& v, const std::string& note) {
  std::string s =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>收银台 · ZENTROVIA</title>"
      "<style>body{font-family:sans-serif;background:#0f172a;color:#e2e8f0;display:flex;justify-content:center;"
      "padding-top:60px}main{background:#1e293b;border:1px solid #334155;border-radius:8px;padding:24px;"
      "min-width:340px}button{margin-right:8px;padding:6px 14px}.amount{font-size:28px;color:#fbbf24}"
      ".muted{color:#94a3b8;font-size:12px}</style></head><body><main>"
      "<h1>Stripe 演示收银台</h1>";
  s += "<p id=\"title\">" + esc(v.title) + "</p>";
  s += "<p class=\"amount\" id=\"amount\">" + esc(gold_text(v.amount_cents)) + "</p>";
  // The attribute holds the raw status code beside the translated text, so a program can read it
  // without depending on the wording.
  s += "<p>状态：<strong id=\"status\" data-status=\"" + esc(v.status) + "\">" + status_text(v) + "</strong></p>";
  if (!v.fail_reason.empty()) s += "<p class=\"muted\">" + esc(v.fail_reason) + "</p>";
  if (!note.empty()) s += "<p>" + esc(note) + "</p>";
  // Buttons appear only while the payment is open; each is a form of its own without fields,
  // because the action is in the path and the page runs no script.
  if (v.status == "OPEN") {
    std::string base = "/checkout/" + esc(v.pay_no) + "/";
    s += "<form method=\"post\" action=\"" + base + "pay\" style=\"display:inline\"><button>支付</button></form>";
    s += "<form method=\"post\" action=\"" + base + "fail\" style=\"display:inline\"><button>模拟失败</button></form>";
    s += "<form method=\"post\" action=\"" + base + "cancel\" style=\"display:inline\"><button>取消</button></form>";
    s += "<p class=\"muted\">1 金币 = 1 美元等值。演示页面，不会真实扣款。</p>";
  } else {
    s += "<p class=\"muted\">可以关闭此页面，回到 ZENTROVIA 看盘继续。</p>";
  }
  s += "</main></body></html>";
  return s;
}

void register_routes(Router& router, std::shared_ptr<Commerce> c) {
  // Dereferences the account without a check, so use it only on routes registered with
  // Access::Account, as all its present users are.
  auto acct = [](Ctx& x) { return *x.account; };

  // Analyses.
  router.add("GET", kApi + "/predictions", Access::Account,
             [c](Ctx& x) { return ok(c->list_predictions(x.account, x.req)); });
  // This literal path also fits the pattern of the next route, with "unlock-coupons" as the id.
  router.add("GET", kApi + "/predictions/unlock-coupons", Access::Account,
             [c, acct](Ctx& x) { return ok(c->coupons(acct(x))); });
  router.add("GET", kApi + "/predictions/{id}", Access::Account,
             [c](Ctx& x) { return ok(c->get_prediction(x.account, x.param("id"))); });
  router.add("POST", kApi + "/predictions/{id}/unlock", Access::Account,
             [c, acct](Ctx& x) { return ok(c->unlock_free(acct(x), x.param("id"))); });
  router.add("POST", kApi + "/predictions/{id}/unlock-with-coupon", Access::Account,
             [c, acct](Ctx& x) { return ok(c->unlock_with_coupon(acct(x), x.param("id"), x.body())); });

  // Gold and orders.
  router.add("GET", kApi + "/gold", Access::Account, [c, acct](Ctx& x) { return ok(c->gold(acct(x))); });
  router.add("POST", kApi + "/orders", Access::Account,
             [c, acct](Ctx& x) { return ok(c->buy_with_gold(acct(x), x.body())); });
  router.add("GET", kApi + "/orders", Access::Account,
             [c, acct](Ctx& x) { return ok(c->list_orders(acct(x), x.req)); });
  router.add("POST", kApi + "/orders/content-payments", Access::Account,
             [c, acct](Ctx& x) { return ok(c->start_content_payment(acct(x), x.body())); });
  router.add("POST", kApi + "/orders/content-payments/{payNo}/confirm", Access::Account,
             [c, acct](Ctx& x) { return ok(c->confirm_content_payment(acct(x), x.param("payNo"))); });
  router.add("POST", kApi + "/orders/{orderNo}/refund-applications", Access::Account,
             [c, acct](Ctx& x) { return ok(c->apply_refund(acct(x), x.param("orderNo"), x.body())); });
  router.add("GET", kApi + "/orders/{orderNo}/refund-applications", Access::Account,
             [c, acct](Ctx& x) { return ok(c->refund_applications(acct(x), x.param("orderNo"))); });

  // Recharge.
  router.add("POST", kApi + "/wallet/recharges", Access::Account,
             [c, acct](Ctx& x) { return ok(c->create_recharge(acct(x), x.body())); });
  router.add("POST", kApi + "/wallet/recharges/{orderNo}/capture", Access::Account,
             [c, acct](Ctx& x) { return ok(c->capture_recharge(acct(x), x.param("orderNo"))); });

  // Checkout pages: what the viewer opens in the system browser.
  router.add("GET", "/checkout/{payNo}", Access::Public, [c](Ctx& x) {
    auto v = c->checkout(x.param("payNo"));
    if (!v) return html(404, "<!doctype html><meta charset=\"utf-8\"><p>支付单不存在</p>");
    return html(200, checkout_page(*v, ""));
  });
  // Answers with the page itself rather than a redirect, so the browser shows the new status at
  // once.
  router.add("POST", "/checkout/{payNo}/{action}", Access::Public, [c](Ctx& x) {
    const std::string& action = x.param("action");
    // Unknown actions are turned away before Commerce is asked anything.
    if (action != "pay" && action != "fail" && action != "cancel")
      return html(404, "<!doctype html><meta charset=\"utf-8\"><p>未知操作</p>");
    // The status must be read before the action runs, since afterwards a payment settled by this
    // press looks the same as one settled earlier. The first press of pay on an open payment
    // answers 200; a second finds it no longer OPEN and answers 409 with the note.
    auto before = c->checkout(x.param("payNo"));
    if (!before) return html(404, "<!doctype html><meta charset=\"utf-8\"><p>支付单不存在</p>");
    auto v = c->checkout_action(x.param("payNo"), action);
    // A button pressed on a payment that is already settled changes nothing.
    bool settled_before = before->status != "OPEN";
    std::string note = settled_before ? "该支付单已处理，未重复扣款。" : "";
    return html(settled_before ? 409 : 200, checkout_page(*v, note));
  }, Body::Form);  // the page's buttons post empty forms

  // Test controls.
  router.add("POST", "/__test/commerce/matches", Access::LoopbackTest, [c](Ctx& x) {
    c->force_match(x.body());
    return ok(nullptr);
  });
  // The answer carries the new analysis id, which is drawn at random and so cannot be known
  // beforehand.
  router.add("POST", "/__test/commerce/predictions", Access::LoopbackTest,
             [c](Ctx& x) { return ok(c->add_prediction(x.body())); });
  router.add("POST", "/__test/commerce/orders/{orderNo}/refund-window", Access::LoopbackTest, [c](Ctx& x) {
    // The window's end is set relative to the current time: an offsetMs of -1000 puts it one
    // second in the past.
    c->set_refund_window(x.param("orderNo"), x.body());
    return ok(nullptr);
  });
}

}  // namespace ds::commerce
