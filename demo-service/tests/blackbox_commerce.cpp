// Paid content, gold, card payments, recharges, orders and refunds over real HTTP against the
// started service. Each test uses fresh accounts and its own fixture matches, so they do not
// depend on one another. Payments expire after 2 s and each refund review step takes 300 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "blackbox_commerce_support.hpp"

namespace {

using bbc::DemoService;
using bbc::json;

// Tests here share one service process and reach it through three helpers. call returns the whole
// envelope, data also expects code 0 and hands back the payload, and code returns just the number,
// for steps that expect a refusal. A test makes its own account, a match with match, priced
// analyses on it with analysis, and then moves the match on with set_state. The last two steps go
// through /__test/ paths, which is why the service is started with --test-controls.
struct Commerce : ::testing::Test {
  static inline std::unique_ptr<DemoService> svc;
  static inline std::atomic<int> seq{0};

  // The lifetimes passed here are tied to waits further down: the expiry test sleeps 2300 ms
  // against the 2 s payment lifetime, and the refund tests poll for about 4 s against 300 ms
  // review steps. Raising either option means raising those waits too.
  static void SetUpTestSuite() {
    start_error_ = bb::start_or_reason([] {
      svc = std::make_unique<DemoService>(
          std::vector<std::string>{"--test-controls", "--payment-ttl", "2", "--refund-review-ms", "300"});
    });
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use svc
  // after a failed start. The stored text is the reason shown for each of them.
  void SetUp() override {
    if (!start_error_.empty()) FAIL() << "service: " << start_error_;
  }
  static inline std::string start_error_;
  // Dropping the pointer runs the DemoService destructor, which sends SIGTERM, waits about a
  // second, falls back to SIGKILL and removes the log file. Resetting a null pointer after a
  // failed start does nothing.
  static void TearDownTestSuite() { svc.reset(); }

  // The process id keeps parallel runs apart and the counter keeps names within a run apart. The
  // underscore matters: without it, pid 12 with count 31 and pid 123 with count 1 would both give
  // "u1231".
  static std::string unique(const std::string& stem) {
    return stem + std::to_string(getpid()) + "_" + std::to_string(seq++);
  }
  // The token comes before the body here, but after it in DemoService::api, so the two are swapped
  // on the way through. A null body is sent as an empty request body. A reply that is not a JSON
  // object makes api throw, which ends the test.
  static json call(const std::string& method, const std::string& path, const std::string& token,
                   const json& body = nullptr) {
    return svc->api(method, path, body, token);
  }
  // EXPECT is used because ASSERT cannot return from a function with a result. The test therefore
  // runs on after a refusal, with whatever data the envelope holds, and the recorded failure shows
  // the method, path and full reply.
  static json data(const std::string& method, const std::string& path, const std::string& token,
                   const json& body = nullptr) {
    json env = call(method, path, token, body);
    EXPECT_EQ(env.value("code", -1), 0) << method << " " << path << ": " << env.dump();
    return env["data"];
  }
  // A reply without a code gives -1, so it can never pass for success, which is 0.
  static int code(const std::string& method, const std::string& path, const std::string& token,
                  const json& body = nullptr) {
    return call(method, path, token, body).value("code", -1);
  }
  // The fields are taken by value, so the caller's object is not changed. The id is always
  // replaced by a fresh one, while emplace sets the state only if the caller gave none. Each if
  // covers both assignments joined by the comma, so a caller who names a home team must also
  // supply homeI18n if it wants one.
  static std::string match(json fields = json::object()) {
    std::string id = unique("fx");
    fields["id"] = id;
    if (!fields.contains("home")) fields["home"] = "North FC", fields["homeI18n"] = "北岸";
    if (!fields.contains("away")) fields["away"] = "South FC", fields["awayI18n"] = "南岸";
    fields.emplace("state", "NOT_STARTED");
    json env = svc->api("POST", "/__test/commerce/matches", fields);
    EXPECT_EQ(env.value("code", -1), 0) << env.dump();
    return id;
  }
  // Posting an id that already exists updates that match; the tests rely on this to close sales
  // with LIVE and to open refunds with POSTPONED. The ASSERT leaves only this helper, not the test
  // that called it.
  static void set_state(const std::string& id, const std::string& state) {
    json env = svc->api("POST", "/__test/commerce/matches", {{"id", id}, {"state", state}});
    ASSERT_EQ(env.value("code", -1), 0) << env.dump();
  }
  // Prices are in cents. A priceCents of 0 makes a free analysis, while leaving the field out
  // makes one that POST /orders refuses with 103031. Any matchId in the fields is overwritten.
  static std::string analysis(const std::string& match_id, json fields) {
    fields["matchId"] = match_id;
    json env = svc->api("POST", "/__test/commerce/predictions", fields);
    EXPECT_EQ(env.value("code", -1), 0) << env.dump();
    return env["data"]["id"];
  }
  // Whole cents keep the sums exact. A new account's 50 gold reads as 5000 here, the starting
  // figure in the balance checks below.
  static int64_t balance_cents(const std::string& token) {
    return data("GET", "/gold", token)["balanceCents"].get<int64_t>();
  }
  static std::string checkout_path(const std::string& pay_url) {
    auto at = pay_url.find("/checkout/");
    EXPECT_NE(at, std::string::npos) << pay_url;
    return pay_url.substr(at);
  }
};

TEST_F(Commerce, NewAccountHasGoldAndTwoCoupons) {
  std::string t = svc->new_account(unique("u"));
  json g = data("GET", "/gold", t);
  EXPECT_EQ(g["balance"], 50);
  json coupons = data("GET", "/predictions/unlock-coupons", t);
  ASSERT_EQ(coupons.size(), 2u);
  for (const auto& c : coupons) {
    EXPECT_FALSE(c["couponNo"].get<std::string>().empty());
    EXPECT_FALSE(c["templateName"].get<std::string>().empty());
    EXPECT_EQ(c["remainingQuantity"], 1);
  }
  // An empty token means no Authorization header is sent. The default of 0 makes a reply without a
  // code fail the comparison as well.
  EXPECT_EQ(svc->api("GET", "/gold", nullptr, "").value("code", 0), 401);
}

TEST_F(Commerce, GeneratedAnalysesCarryTheirRecordAndNeverLeakLockedContent) {
  std::string t = svc->new_account(unique("u"));
  json records;
  // No analysis is created by hand here: the records come from the service itself, and their
  // number can differ from match to match. Fresh matches are made until one has at least three,
  // with 30 tries as the limit. The null records value has size 0, so the loop starts.
  for (int i = 0; i < 30 && records.size() < 3; ++i) {
    std::string m = match({{"kickoffMs", 1'900'000'000'000}});
    records = data("GET", "/predictions?matchId=" + m + "&pageNum=1&pageSize=30&sort=LATEST", t)["records"];
  }
  ASSERT_GE(records.size(), 3u);
  for (const auto& r : records) {
    for (const char* f : {"id", "authorId", "authorAvatar", "certLevel", "authorTags", "type", "homeTeamName",
                          "homeTeamNameI18n", "awayTeamName", "leagueName", "accessState", "soldCount"})
      EXPECT_TRUE(r.contains(f)) << f << " in " << r.dump();
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(r["authorAvatar"].get<std::string>().rfind("data:image/", 0), 0u);
    EXPECT_NE(r["accessState"], "UNLOCKED");
    // The key itself must be absent; an empty or null value would still fail. The list and the
    // detail reply are checked separately, since either could expose the content.
    for (const char* secret : {"reason", "selectionLabel", "handicapLine"}) EXPECT_FALSE(r.contains(secret)) << secret;
    json detail = data("GET", "/predictions/" + r["id"].get<std::string>(), t);
    for (const char* secret : {"reason", "selectionLabel", "handicapLine"})
      EXPECT_FALSE(detail.contains(secret)) << secret << " leaked in " << detail.dump();
  }
  // Times are compared as text, so the check relies on their fixed-width, year-first format. Equal
  // neighbours are allowed.
  for (size_t i = 1; i < records.size(); ++i)
    EXPECT_GE(records[i - 1]["publishTime"].get<std::string>(), records[i]["publishTime"].get<std::string>());
}

TEST_F(Commerce, SortingAndOnSaleFilter) {
  std::string t = svc->new_account(unique("u"));
  std::string m = match();
  std::string low = analysis(m, {{"priceCents", 300}, {"soldBase", 5}});
  std::string high = analysis(m, {{"priceCents", 300}, {"soldBase", 90}});
  // The stock equals the copies already counted as sold, 40 of 40, so this one is sold out from
  // the start. It must still appear in the HOT list, between 90 and 5, and vanish only under
  // onlyOnSale.
  std::string gone = analysis(m, {{"priceCents", 300}, {"soldBase", 40}, {"stock", 40}});
  json hot = data("GET", "/predictions?matchId=" + m + "&pageNum=1&pageSize=30&sort=HOT", t)["records"];
  std::vector<std::string> ids;
  for (const auto& r : hot) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{high, gone, low}));
  json on_sale = data("GET", "/predictions?matchId=" + m + "&pageNum=1&pageSize=30&onlyOnSale=true", t)["records"];
  ASSERT_EQ(on_sale.size(), 2u);
  for (const auto& r : on_sale) EXPECT_NE(r["id"], gone);
  // With three analyses and two to a page, page 2 holds just the least sold one. The total stays 3
  // because it counts the whole result and not the page.
  json page2 = data("GET", "/predictions?matchId=" + m + "&pageNum=2&pageSize=2&sort=HOT", t);
  ASSERT_EQ(page2["records"].size(), 1u);
  EXPECT_EQ(page2["records"][0]["id"], low);
  EXPECT_EQ(page2["total"], 3);
}

TEST_F(Commerce, UnlockFlowsAndTheirRefusals) {
  std::string t = svc->new_account(unique("u"));
  std::string m = match();
  std::string free_id = analysis(m, {{"priceCents", 0}, {"reason", "免费正文"}});
  std::string paid = analysis(m, {{"priceCents", 1990}, {"reason", "付费正文"}, {"selectionLabel", "大球"}});
  std::string by_coupon = analysis(m, {{"priceCents", 590}, {"reason", "券正文"}});
  std::string unpriced = analysis(m, {{"reason", "x"}});

  // The plain unlock path is for free analyses and must turn away a priced one. Opening the free
  // one a second time gives 103029, the code for content that is already unlocked.
  EXPECT_EQ(code("POST", "/predictions/" + paid + "/unlock", t), 103022);
  json opened = data("POST", "/predictions/" + free_id + "/unlock", t);
  EXPECT_EQ(opened["accessState"], "UNLOCKED");
  EXPECT_EQ(opened["reason"], "免费正文");
  EXPECT_EQ(code("POST", "/predictions/" + free_id + "/unlock", t), 103029);

  std::string coupon = data("GET", "/predictions/unlock-coupons", t)[0]["couponNo"];
  json c = data("POST", "/predictions/" + by_coupon + "/unlock-with-coupon", t, {{"couponNo", coupon}});
  EXPECT_EQ(c["reason"], "券正文");
  EXPECT_EQ(data("GET", "/predictions/unlock-coupons", t).size(), 1u);
  // Both reasons to refuse apply here, since the analysis is open and the coupon is spent. The
  // expected code is the one for already unlocked content. The next check tries the same coupon on
  // a locked analysis, so there only the spent coupon can be the cause.
  EXPECT_EQ(code("POST", "/predictions/" + by_coupon + "/unlock-with-coupon", t, {{"couponNo", coupon}}), 103029);
  EXPECT_NE(code("POST", "/predictions/" + paid + "/unlock-with-coupon", t, {{"couponNo", coupon}}), 0)
      << "a used coupon unlocks nothing";

  // Buying with gold takes 1990 from 5000 and leaves 3010. The repeat order is refused and the
  // balance is read again, to show that a refusal takes nothing.
  json order = data("POST", "/orders", t, {{"predictionId", paid}});
  EXPECT_FALSE(order["orderNo"].get<std::string>().empty());
  EXPECT_EQ(balance_cents(t), 5000 - 1990);
  EXPECT_EQ(code("POST", "/orders", t, {{"predictionId", paid}}), 103029);
  EXPECT_EQ(balance_cents(t), 5000 - 1990);
  json full = data("GET", "/predictions/" + paid, t);
  EXPECT_EQ(full["reason"], "付费正文");
  EXPECT_EQ(full["selectionLabel"], "大球");
  EXPECT_EQ(code("POST", "/orders", t, {{"predictionId", unpriced}}), 103031);
}

TEST_F(Commerce, GoldShortfallAndClosedSales) {
  std::string t = svc->new_account(unique("u"));
  std::string other = svc->new_account(unique("u"));
  std::string m = match();
  std::string big = analysis(m, {{"priceCents", 8800}});
  std::string exact = analysis(m, {{"priceCents", 5000}});
  std::string small = analysis(m, {{"priceCents", 100}});
  std::string last = analysis(m, {{"priceCents", 100}, {"stock", 1}});
  // The steps depend on their order. The refused 8800 purchase must leave all 5000 in place, or
  // the exact purchase after it would fail; that one brings the balance to 0, so even 100 is
  // refused. In the last step the buyer has no gold and the stock is gone, and the sold-out code
  // is the one expected.
  struct Step {
    std::string who, id;
    int want;
  } steps[] = {
      {t, big, 106010},     // some gold, less than the price
      {t, exact, 0},        // spends everything
      {t, small, 106002},   // no gold left
      {other, last, 0},     // the last copy
      {t, last, 104027},    // sold out
  };
  for (const auto& s : steps) EXPECT_EQ(code("POST", "/orders", s.who, {{"predictionId", s.id}}), s.want) << s.id;
  EXPECT_EQ(balance_cents(t), 0);
  EXPECT_EQ(code("POST", "/orders/content-payments", t, {{"predictionId", last}}), 104027);
  set_state(m, "LIVE");
  // This account paid 100 earlier and still has 4900, so a shortage of gold cannot explain the
  // refusal. Both ways to pay must close once the match is LIVE.
  EXPECT_EQ(code("POST", "/orders", other, {{"predictionId", small}}), 103023);
  EXPECT_EQ(code("POST", "/orders/content-payments", other, {{"predictionId", small}}), 103023);
  json closed = data("GET", "/predictions/" + small, other);
  EXPECT_EQ(closed["accessState"], "SALES_CLOSED");
  EXPECT_EQ(closed["salesClosed"], true);
  EXPECT_FALSE(closed.contains("reason"));
  // Closing sales must not take away what was bought before: this account owns the last copy and
  // keeps access to it.
  EXPECT_EQ(data("GET", "/predictions/" + last, other)["accessState"], "UNLOCKED");
}

TEST_F(Commerce, CardPaymentConfirmsOnceThroughTheCheckoutPage) {
  std::string t = svc->new_account(unique("u"));
  std::string m = match();
  std::string id = analysis(m, {{"priceCents", 990}, {"reason", "卡付正文"}});
  json start = data("POST", "/orders/content-payments", t, {{"predictionId", id}});
  EXPECT_EQ(start["unlocked"], false);
  std::string pay_no = start["payNo"], url = start["payUrl"];
  EXPECT_EQ(url, svc->origin() + "/checkout/" + pay_no);
  auto page = svc->request("GET", checkout_path(url));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
  // 990 cents appear on the page as 9.9, without a trailing zero.
  EXPECT_NE(page.body.find("9.9 金币"), std::string::npos);
  EXPECT_NE(page.body.find("/checkout/" + pay_no + "/pay"), std::string::npos);

  EXPECT_EQ(code("POST", "/orders/content-payments/" + pay_no + "/confirm", t), 104029);
  EXPECT_EQ(data("POST", "/orders/content-payments", t, {{"predictionId", id}})["payNo"], pay_no)
      << "a second start reuses the open payment";
  EXPECT_EQ(svc->request("POST", checkout_path(url) + "/pay").status, 200);
  // Confirming is repeatable: both calls must report PAID, and the order list read afterwards must
  // still hold a single order of 990.
  for (int i = 0; i < 2; ++i) {
    json r = data("POST", "/orders/content-payments/" + pay_no + "/confirm", t);
    EXPECT_EQ(r["unlocked"], true);
    EXPECT_EQ(r["status"], "PAID");
  }
  EXPECT_EQ(svc->request("POST", checkout_path(url) + "/pay").status, 409) << "paying twice charges once";
  json orders = data("GET", "/orders?pageNum=1&pageSize=50", t)["records"];
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["priceCents"], 990);
  EXPECT_EQ(balance_cents(t), 5000) << "a card payment leaves the gold alone";
  EXPECT_EQ(data("GET", "/predictions/" + id, t)["reason"], "卡付正文");
  EXPECT_EQ(code("POST", "/orders/content-payments", t, {{"predictionId", id}}), 104026);

  std::string other = svc->new_account(unique("u"));
  EXPECT_NE(code("POST", "/orders/content-payments/" + pay_no + "/confirm", other), 0)
      << "another account cannot confirm it";
}

TEST_F(Commerce, CardPaymentsThatFailOrExpireChargeNothing) {
  std::string t = svc->new_account(unique("u"));
  std::string m = match();
  std::string a = analysis(m, {{"priceCents", 990}});
  std::string b = analysis(m, {{"priceCents", 990}});
  std::string free_id = analysis(m, {{"priceCents", 0}, {"reason", "免费"}});

  json fs = data("POST", "/orders/content-payments", t, {{"predictionId", a}});
  // A failed payment is a valid outcome and not a refused request. The confirm call therefore
  // answers with code 0 and carries the result in status and failReason, which is why data can be
  // used.
  EXPECT_EQ(svc->request("POST", checkout_path(fs["payUrl"]) + "/fail").status, 200);
  json failed = data("POST", "/orders/content-payments/" + fs["payNo"].get<std::string>() + "/confirm", t);
  EXPECT_EQ(failed["status"], "FAILED");
  EXPECT_EQ(failed["unlocked"], false);
  EXPECT_FALSE(failed["failReason"].get<std::string>().empty());

  json ex = data("POST", "/orders/content-payments", t, {{"predictionId", b}});
  // 300 ms more than the payment lifetime, so the payment has surely expired when it is confirmed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  json expired = data("POST", "/orders/content-payments/" + ex["payNo"].get<std::string>() + "/confirm", t);
  EXPECT_EQ(expired["expired"], true);
  EXPECT_EQ(expired["unlocked"], false);
  EXPECT_EQ(svc->request("POST", checkout_path(ex["payUrl"]) + "/pay").status, 409);
  EXPECT_EQ(data("GET", "/predictions/" + b, t)["accessState"], "LOCKED");
  EXPECT_EQ(data("GET", "/orders?pageNum=1&pageSize=50", t)["records"].size(), 0u);

  // Unlocked another way while the payment is open: the payment closes without a charge.
  std::string c = analysis(m, {{"priceCents", 990}});
  json open = data("POST", "/orders/content-payments", t, {{"predictionId", c}});
  // These steps have to finish within the 2 s lifetime, so that the payment is still open when the
  // coupon unlocks the analysis. A coupon unlock leaves no order behind, so the order list is
  // expected to stay empty.
  std::string coupon = data("GET", "/predictions/unlock-coupons", t)[0]["couponNo"];
  data("POST", "/predictions/" + c + "/unlock-with-coupon", t, {{"couponNo", coupon}});
  EXPECT_EQ(code("POST", "/orders/content-payments/" + open["payNo"].get<std::string>() + "/confirm", t), 103029);
  EXPECT_EQ(svc->request("POST", checkout_path(open["payUrl"]) + "/pay").status, 409);
  EXPECT_EQ(data("GET", "/orders?pageNum=1&pageSize=50", t)["records"].size(), 0u);

  json f = data("POST", "/orders/content-payments", t, {{"predictionId", free_id}});
  EXPECT_EQ(f["unlocked"], true) << "nothing to pay for a free analysis";
  EXPECT_EQ(data("GET", "/predictions/" + free_id, t)["reason"], "免费");
}

TEST_F(Commerce, RechargeCreditsOnceAfterPayment) {
  std::string t = svc->new_account(unique("u"));
  EXPECT_NE(code("POST", "/wallet/recharges", t, {{"amountCents", 0}, {"channel", "STRIPE"}}), 0);
  EXPECT_NE(code("POST", "/wallet/recharges", t, {{"amountCents", 1000}, {"channel", "CASH"}}), 0);
  json r = data("POST", "/wallet/recharges", t, {{"amountCents", 1000}, {"channel", "STRIPE"}});
  std::string order_no = r["orderNo"];
  EXPECT_EQ(r["payUrl"], svc->origin() + "/checkout/" + order_no);
  EXPECT_EQ(code("POST", "/wallet/recharges/" + order_no + "/capture", t), 106602);
  EXPECT_EQ(svc->request("POST", checkout_path(r["payUrl"]) + "/pay").status, 200);
  // The other account tries after the payment but before the owner's capture, while the 1000 is
  // still waiting to be credited. It must be refused and keep its 5000.
  std::string other = svc->new_account(unique("u"));
  EXPECT_NE(code("POST", "/wallet/recharges/" + order_no + "/capture", other), 0);
  EXPECT_EQ(balance_cents(other), 5000);
  // Every repeat answers with success, yet the credit is given once: 5000 + 1000 = 6000, where
  // three credits would give 8000.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(code("POST", "/wallet/recharges/" + order_no + "/capture", t), 0);
  EXPECT_EQ(balance_cents(t), 6000);
}

TEST_F(Commerce, OrdersAndTheRefundLifeCycle) {
  std::string t = svc->new_account(unique("u"));
  std::string other = svc->new_account(unique("u"));
  std::string m = match();
  std::string id = analysis(m, {{"priceCents", 1200}});
  std::string order_no = data("POST", "/orders", t, {{"predictionId", id}})["orderNo"];
  json o = data("GET", "/orders?pageNum=1&pageSize=50", t)["records"][0];
  EXPECT_EQ(o["orderNo"], order_no);
  EXPECT_EQ(o["priceCents"], 1200);
  EXPECT_EQ(o["status"], "PAID");
  EXPECT_FALSE(o["statusName"].get<std::string>().empty());
  // regex_match must cover the whole string, so exactly six fraction digits are required and a
  // trailing "Z" or offset would fail.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})");
  EXPECT_TRUE(std::regex_match(o["payTime"].get<std::string>(), stamp)) << o["payTime"];
  EXPECT_FALSE(o.contains("refundEligibleUntil"));
  const std::string apply = "/orders/" + order_no + "/refund-applications";
  EXPECT_EQ(code("POST", apply, t, {{"refundAmountCents", 1200}, {"reason", "x"}}), 104005) << "no window yet";

  set_state(m, "POSTPONED");
  o = data("GET", "/orders?pageNum=1&pageSize=50", t)["records"][0];
  ASSERT_TRUE(o.contains("refundEligibleUntil"));
  EXPECT_TRUE(std::regex_match(o["refundEligibleUntil"].get<std::string>(), stamp));
  EXPECT_EQ(o["refundEligibleReason"], "比赛延期");

  // Someone else's order gives 104002 for filing and for reading alike. The next request, by the
  // owner, asks for 1201, one cent more than was paid, to test the upper bound.
  EXPECT_EQ(code("POST", apply, other, {{"refundAmountCents", 1200}, {"reason", "x"}}), 104002);
  EXPECT_EQ(code("GET", apply, other), 104002);
  EXPECT_EQ(code("POST", apply, t, {{"refundAmountCents", 1201}, {"reason", "x"}}), 104012);
  json applied = data("POST", apply, t, {{"refundAmountCents", 1200}, {"reason", "比赛延期"}});
  EXPECT_EQ(applied["status"], "PENDING");
  EXPECT_EQ(code("POST", apply, t, {{"refundAmountCents", 1200}, {"reason", "x"}}), 104011);
  json apps = data("GET", apply, t);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0]["refundAmountCents"], 1200);
  // Filing alone moves no gold: the balance stays at 3800 until the application is EXECUTED.
  EXPECT_EQ(balance_cents(t), 5000 - 1200);

  std::string status;
  // Polls for up to 40 × 100 ms. EXECUTING may fall between two polls, so it is allowed but not
  // required; any status outside the three fails at once.
  for (int i = 0; i < 40 && status != "EXECUTED"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = data("GET", apply, t)[0]["status"];
    EXPECT_TRUE(status == "PENDING" || status == "EXECUTING" || status == "EXECUTED") << status;
  }
  ASSERT_EQ(status, "EXECUTED");
  EXPECT_EQ(balance_cents(t), 5000);
  o = data("GET", "/orders?pageNum=1&pageSize=50", t)["records"][0];
  EXPECT_EQ(o["status"], "REFUNDED");
  EXPECT_EQ(o["refundCents"], 1200);
  EXPECT_TRUE(std::regex_match(o["refundTime"].get<std::string>(), stamp));
  EXPECT_EQ(code("POST", apply, t, {{"refundAmountCents", 1200}, {"reason", "x"}}), 104005);
  EXPECT_EQ(balance_cents(t), 5000) << "the gold came back exactly once";
}

TEST_F(Commerce, RefundRejectedAfterReviewAndWindowExpiry) {
  std::string t = svc->new_account(unique("u"));
  std::string m = match();
  std::string a = data("POST", "/orders", t, {{"predictionId", analysis(m, {{"priceCents", 300}})}})["orderNo"];
  std::string b = data("POST", "/orders", t, {{"predictionId", analysis(m, {{"priceCents", 400}})}})["orderNo"];
  // The test control sets the window of one order directly, without touching the match: an hour
  // ahead for the first order, one second in the past for the second.
  json env = svc->api("POST", "/__test/commerce/orders/" + a + "/refund-window",
                      {{"offsetMs", 3600000}, {"reason", "分析正文与数据选项不一致"}});
  ASSERT_EQ(env.value("code", -1), 0) << env.dump();
  env = svc->api("POST", "/__test/commerce/orders/" + b + "/refund-window", {{"offsetMs", -1000}});
  ASSERT_EQ(env.value("code", -1), 0) << env.dump();

  json late = call("POST", "/orders/" + b + "/refund-applications", t, {{"refundAmountCents", 400}, {"reason", "x"}});
  EXPECT_NE(late.value("code", 0), 0);
  EXPECT_NE(late.value("message", "").find("REFUND_WINDOW_EXPIRED"), std::string::npos) << late.dump();

  data("POST", "/orders/" + a + "/refund-applications", t, {{"refundAmountCents", 300}, {"reason", "不一致"}});
  json app;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app = data("GET", "/orders/" + a + "/refund-applications", t)[0];
    // The loop stops at the first status other than PENDING, so the check below also requires that
    // a rejection follows directly on PENDING.
    if (app["status"] != "PENDING") break;
  }
  EXPECT_EQ(app["status"], "FAILED");
  EXPECT_FALSE(app.value("failReason", "").empty());
  EXPECT_FALSE(app.value("reviewComment", "").empty());
  // Neither order was refunded, so both prices, 300 + 400, are still missing from the balance.
  EXPECT_EQ(balance_cents(t), 5000 - 700);
  // After a rejection (and no open application) a new one may be filed.
  EXPECT_EQ(code("POST", "/orders/" + a + "/refund-applications", t, {{"refundAmountCents", 300}, {"reason", "x"}}), 0);
}

}  // namespace

namespace {

// Money survives a crash: the service is killed (SIGKILL) while captures and purchases are in
// flight, restarted on the same database, and the books still balance.
TEST(CommerceCrash, KilledMidOperationLosesNoGoldAndCreditsOnce) {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
  // pointer to a literal.
  char dir_tmpl[] = "/tmp/ds-crash-XXXXXX";
  ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
  const std::string db = std::string(dir_tmpl) + "/demo.db";
  // The database file is what carries the accounts, orders and payments over the restart. The
  // payment lifetime of 600 s keeps the recharge from expiring during the test.
  DemoService svc({"--db", db, "--test-controls", "--payment-ttl", "600"});
  const std::string t = svc.new_account("crash" + std::to_string(getpid()));
  const std::string m = "crash-m-" + std::to_string(getpid());
  ASSERT_EQ(svc.api("POST", "/__test/commerce/matches", {{"id", m}, {"state", "NOT_STARTED"}}).value("code", -1), 0);
  std::vector<std::string> ids;
  // Prices run from 100 to 139 and add up to 4780. That is below the starting 5000, so each
  // purchase is affordable even before the recharge is credited.
  for (int i = 0; i < 40; ++i)
    ids.push_back(svc.api("POST", "/__test/commerce/predictions", {{"matchId", m}, {"priceCents", 100 + i}})["data"]["id"]);
  json r = svc.api("POST", "/wallet/recharges", {{"amountCents", 1000}, {"channel", "STRIPE"}}, t)["data"];
  const std::string order_no = r["orderNo"];
  ASSERT_EQ(svc.request("POST", "/checkout/" + order_no + "/pay").status, 200);

  std::atomic<int> answered{0};
  // One thread takes the even indexes and the other the odd ones, so they never buy the same
  // analysis, but both keep capturing the same recharge. A round counts as answered only after
  // both of its requests came back; the reply codes are not examined.
  auto hammer = [&](int from) {
    for (int i = from; i < 40; i += 2) {
      try {
        svc.api("POST", "/wallet/recharges/" + order_no + "/capture", nullptr, t);
        svc.api("POST", "/orders", {{"predictionId", ids[static_cast<size_t>(i)]}}, t);
        ++answered;
      } catch (const std::exception&) {
        return;  // the service is gone
      }
    }
  };
  std::thread a(hammer, 0), b(hammer, 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  svc.kill_hard();
  // Both threads are joined before the ASSERT, because returning from the test with a joinable
  // std::thread would terminate the process.
  a.join();
  b.join();
  ASSERT_GE(answered, 6) << "the service answered too few requests before the kill";
  svc.restart();

  // The capture must succeed whether or not the credit had been stored before the kill. After it,
  // the 1000 must be in the books exactly once.
  EXPECT_EQ(svc.api("POST", "/wallet/recharges/" + order_no + "/capture", nullptr, t).value("code", -1), 0);
  int64_t balance = svc.api("GET", "/gold", nullptr, t)["data"]["balanceCents"];
  json orders = svc.api("GET", "/orders?pageNum=1&pageSize=100", nullptr, t)["data"]["records"];
  int64_t spent = 0;
  for (const auto& o : orders) spent += o["priceCents"].get<int64_t>();
  EXPECT_GE(orders.size(), 3u);
  // For example, seven orders priced 100 to 106 cost 721, so the balance must be 5279. A second
  // credit would raise the sum to 7000, and a charge without an order would lower it.
  EXPECT_EQ(balance + spent, 5000 + 1000) << "every cent is in the wallet or in an order";
  size_t unlocked = 0;
  for (const auto& id : ids)
    unlocked += svc.api("GET", "/predictions/" + id, nullptr, t)["data"]["accessState"] == "UNLOCKED";
  EXPECT_EQ(unlocked, orders.size()) << "an order exists exactly for each unlocked analysis";
  // kill_hard waits for the process to end, so nothing is still writing to the directory when it
  // is removed.
  svc.kill_hard();
  std::filesystem::remove_all(dir_tmpl);
}

}  // namespace
