// Commerce rules in-process: settlement of picks, generated analyses, and money moving
// exactly once (a fake clock drives expiry and refund reviews).
#include <gtest/gtest.h>

#include <set>

#include "commerce/catalog.hpp"
#include "commerce/commerce.hpp"

namespace ds::commerce {
namespace {

// Checks settlement, the generated catalogue and time formatting as plain functions, then drives a
// whole Commerce object through purchases, payments, refunds and matches that disappear. The flow
// tests share a fixture whose lookup and clock callbacks read its own fields, so a test moves the
// world on by assigning to m, in_world or clock between two calls. Refusals are compared as
// numbers, and after most of them the test also looks at balance, access state or orders to see
// that nothing else changed.
TEST(CommerceSettle, LinesIncludingQuarterLines) {
  struct Case {
    // The sum of value and line decides: 0 is void, a quarter either way is half won or half lost,
    // and anything larger is a full result. A quarter line acts as two bets on its neighbours:
    // with value 1 and line -0.75, the -0.5 half wins and the -1 half is void, which gives
    // HALF_WON.
    double value, line;
    const char* want;
  } cases[] = {
      {1, -0.5, "WON"},        {0, -0.5, "LOST"},       {2, -2, "VOID"},          {0, -0.25, "HALF_LOST"},
      {0, 0.25, "HALF_WON"},   {1, -0.75, "HALF_WON"},  {2, -0.75, "WON"},        {-1, 0.75, "HALF_LOST"},
      {2, -2.25, "HALF_LOST"}, {3, -2.25, "WON"},       {-3, 2.75, "HALF_LOST"},  {-2, 2.75, "WON"},
      {-3, 3, "VOID"},         {4, -3.5, "WON"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settle_line(c.value, c.line), c.want) << "value " << c.value << " line " << c.line;
}

TEST(CommerceSettle, PicksAgainstResults) {
  MatchInfo m;
  m.state = MatchInfo::State::Finished;
  // The full-time score is 2-1 after 0-0 at the break. Cards at -1 means the count is not known,
  // so the CARDS pick below stays unsettled with an empty string instead of losing.
  m.home_goals = 2, m.away_goals = 1, m.ht_home = 0, m.ht_away = 0, m.corners = 10, m.cards = -1;
  struct Case {
    // Side 0 is home, over or yes, 1 is the draw, and 2 is away, under or no. A handicap line is
    // written from the home side for both picks: at -0.75 the home margin of 1 leaves +0.25, so
    // home half wins and the away pick is HALF_LOST. CS uses the fields differently, with side as
    // the home goals and line as the away goals.
    Pick p;
    const char* want;
  } cases[] = {
      {{"1X2", 0, 0}, "WON"},       {{"1X2", 1, 0}, "LOST"},        {{"HT1X2", 1, 0}, "WON"},
      {{"AH", 0, -1}, "VOID"},      {{"AH", 2, -1}, "VOID"},        {{"AH", 2, -0.75}, "HALF_LOST"},
      {{"OU", 0, 2.5}, "WON"},      {{"OU", 2, 3}, "VOID"},         {{"CORNERS", 2, 9.5}, "LOST"},
      {{"CARDS", 0, 4.5}, ""},      {{"BTTS", 0, 0}, "WON"},        {{"BTTS", 2, 0}, "LOST"},
      {{"CS", 2, 1}, "WON"},        {{"CS", 1, 1}, "LOST"},
  };
  for (const auto& c : cases) EXPECT_EQ(settle(c.p, m), c.want) << c.p.market << " " << c.p.side << " " << c.p.line;
  m.state = MatchInfo::State::Live;
  EXPECT_EQ(settle({"1X2", 0, 0}, m), "") << "nothing is settled before the end";
}

// Only the id varies between calls, so differences between generated lists come from the id alone.
// The kick-off is one day after the fixture's starting clock.
MatchInfo upcoming(const std::string& id) {
  MatchInfo m;
  m.id = id;
  m.home = "North", m.home_i18n = "北岸", m.away = "South", m.away_i18n = "南岸", m.league = "L", m.league_i18n = "联赛";
  m.kickoff_ms = 1'800'000'000'000;
  return m;
}

TEST(CommerceCatalog, GenerationIsStableAndCoversTheCatalogue) {
  EXPECT_EQ(generate(upcoming("m-1")).size(), generate(upcoming("m-1")).size());
  // Two separate calls must agree item by item and in order, so the same match gets the same
  // analyses whenever it is asked for.
  auto a = generate(upcoming("m-7")), b = generate(upcoming("m-7"));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].price_cents, b[i].price_cents);
  }
  std::set<std::string> types, ids;
  size_t none = 0, several = 0, free = 0, paid = 0, missing = 0, sold_out = 0, platform = 0, total = 0;
  // Generation depends on the id, so these 300 ids give the same tallies on each run and the
  // greater-than-zero checks below do not flicker. Changing the generator can still leave a rare
  // kind out of the sample.
  for (int i = 0; i < 300; ++i) {
    auto list = generate(upcoming("match-" + std::to_string(i)));
    none += list.empty();
    several += list.size() >= 3;
    for (const auto& x : list) {
      ++total;
      ids.insert(x.id);
      types.insert(x.type);
      // The price has three states: no value, zero for free, and a positive amount. The optional
      // must be tested before it is dereferenced.
      if (!x.price_cents) ++missing;
      else if (*x.price_cents == 0) ++free;
      else ++paid;
      // Stock is optional too, and an analysis counts as sold out when its starting sales already
      // reach the stock.
      if (x.stock && *x.stock <= x.sold_base) ++sold_out;
      // The author field is an index into authors(), not an id; at() throws if it is out of range.
      if (authors().at(static_cast<size_t>(x.author)).id == kPlatformAnalystId) ++platform;
      EXPECT_FALSE(x.reason.empty());
      EXPECT_FALSE(x.selection_label.empty());
      EXPECT_LT(x.published_ms, upcoming("x").kickoff_ms);
    }
  }
  // The set drops duplicates, so its size equals the running total only if no id repeats, within a
  // match or across matches.
  EXPECT_EQ(ids.size(), total) << "analysis ids are unique";
  EXPECT_GT(none, 0u);
  EXPECT_GT(several, 0u);
  EXPECT_GT(free, 0u);
  EXPECT_GT(paid, 0u);
  EXPECT_GT(missing, 0u);
  EXPECT_GT(sold_out, 0u);
  EXPECT_GT(platform, 0u);
  // Several markets appear under two spellings, such as CORNER and CORNERS or BTTS and
  // BOTH_TEAMS_TO_SCORE, and each spelling has to turn up in the sample.
  for (const char* t : {"WIN_DRAW_WIN", "HANDICAP", "ASIAN_HANDICAP", "TOTAL_GOALS", "OVER_UNDER", "CORNER", "CORNERS",
                        "BTTS", "BOTH_TEAMS_TO_SCORE", "CARD", "CARDS", "HALF_RESULT", "CORRECT_SCORE"})
    EXPECT_TRUE(types.count(t)) << t;
}

TEST(CommerceCatalog, AuthorsCarryEveryProfileField) {
  // data_avatar starts true because it must hold for all authors; the other flags start false
  // because one example is enough.
  bool low_confidence = false, no_confidence = false, league_highlight = false, data_avatar = true;
  for (const auto& a : authors()) {
    data_avatar = data_avatar && a.avatar.rfind("data:image/", 0) == 0;
    for (const auto& t : a.tags) {
      // The key is checked first because operator[] on a const json must not be used with a
      // missing key.
      if (!t.contains("confidence")) no_confidence = true;
      else if (t["confidence"].get<int>() < 50) low_confidence = true;
    }
    // value() throws on json that is not an object, so is_object has to come first.
    if (a.highlight.is_object() && a.highlight.value("kind", "") == "LEAGUE" && a.highlight.contains("leagueName"))
      league_highlight = true;
  }
  EXPECT_TRUE(data_avatar);
  EXPECT_TRUE(low_confidence);
  EXPECT_TRUE(no_confidence);
  EXPECT_TRUE(league_highlight);
  EXPECT_EQ(authors().at(0).id, "7000000000000000901");
}

TEST(CommerceTime, SixFractionDigitsNoZone) {
  // The argument is in microseconds, unlike the millisecond clocks elsewhere: 1'765'000'000
  // seconds give the date and time, and the remaining 123'456 become the fraction.
  EXPECT_EQ(service_time(1'765'000'000'123'456), "2025-12-06T05:46:40.123456");
  EXPECT_EQ(service_time(0), "1970-01-01T00:00:00.000000");
}

// A service over an in-memory store with a fixed match and a hand-moved clock.
struct CommerceFlows : ::testing::Test {
  // Declared before c, so it is destroyed after the Commerce that was built on it.
  Store store{":memory:"};
  int64_t clock = 1'800'000'000'000 - 86'400'000;  // a day before the fixture's kick-off
  // The lookup knows this one match only. Assigning a new match to m makes the previous one
  // unknown to the world.
  MatchInfo m = upcoming("fx-1");
  bool in_world = true;  // false once the world has forgotten the match
  std::unique_ptr<Commerce> c;
  void SetUp() override {
    Options o;
    // Short limits that the tests step over exactly: a payment stays open for 60 s and each refund
    // review stage takes 1 s.
    o.payment_ttl_ms = 60'000;
    o.review_ms = 1'000;
    // The lookup returns a copy of m as it is at that moment, so a state set by a test is seen
    // from the next lookup on.
    c = std::make_unique<Commerce>(store, o, [this](const std::string& id) -> std::optional<MatchInfo> {
      if (id == m.id && in_world) return m;
      return std::nullopt;
    }, [this] { return clock; });
    c->ensure_schema();
  }
  // Attaches the analysis to whatever m is now and overwrites any matchId passed in. To target
  // another match, assign m first.
  std::string add(json fields) {
    fields["matchId"] = m.id;
    return c->add_prediction(fields)["id"].get<std::string>();
  }
  int64_t balance(int64_t acct) { return c->gold(acct)["balanceCents"].get<int64_t>(); }
  // Returns the refusal code, or 0 when the call went through. Only ApiFailure is caught; any
  // other exception escapes and fails the test.
  static int code_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const ApiFailure& e) {
      return e.code;
    }
    return 0;
  }
};

TEST_F(CommerceFlows, GoldPurchaseChargesOnceAndUnlocks) {
  std::string id = add({{"priceCents", 1990}, {"reason", "secret text"}, {"handicapLine", "-0.5"}, {"market", "AH"}});
  // Each test account starts with 5000 cents, and the later balance checks are worked out from
  // that.
  EXPECT_EQ(balance(1), 5000);
  json locked = c->get_prediction(1, id);
  EXPECT_EQ(locked["accessState"], "LOCKED");
  // Locked fields must be absent, not blank, so that a client cannot mistake an empty value for
  // content.
  EXPECT_FALSE(locked.contains("reason"));
  EXPECT_FALSE(locked.contains("selectionLabel"));
  EXPECT_FALSE(locked.contains("handicapLine"));
  json order = c->buy_with_gold(1, {{"predictionId", id}});
  EXPECT_FALSE(order["orderNo"].get<std::string>().empty());
  EXPECT_EQ(balance(1), 5000 - 1990);
  // The repeat is refused and the balance stays at 3010, so the second call did not charge.
  EXPECT_EQ(code_of([&] { c->buy_with_gold(1, {{"predictionId", id}}); }), code::kAlreadyUnlocked);
  EXPECT_EQ(balance(1), 5000 - 1990);
  json open = c->get_prediction(1, id);
  EXPECT_EQ(open["accessState"], "UNLOCKED");
  EXPECT_EQ(open["reason"], "secret text");
  EXPECT_EQ(open["handicapLine"], "-0.5");
  EXPECT_EQ(c->get_prediction(2, id)["accessState"], "LOCKED") << "another account still sees it locked";
  EXPECT_FALSE(c->get_prediction(2, id).contains("reason"));
}

TEST_F(CommerceFlows, InsufficientGoldLeavesTheWalletUntouched) {
  std::string all = add({{"priceCents", 5000}});
  std::string more = add({{"priceCents", 100}});
  std::string big = add({{"priceCents", 6000}});
  // The two refusals differ by what is left: 6000 against a balance of 5000 is kBalanceShort,
  // while any price against 0 is kWalletEmpty.
  EXPECT_EQ(code_of([&] { c->buy_with_gold(1, {{"predictionId", big}}); }), code::kBalanceShort);
  EXPECT_EQ(balance(1), 5000);
  c->buy_with_gold(1, {{"predictionId", all}});
  EXPECT_EQ(balance(1), 0);
  EXPECT_EQ(code_of([&] { c->buy_with_gold(1, {{"predictionId", more}}); }), code::kWalletEmpty);
  EXPECT_EQ(c->get_prediction(1, more)["accessState"], "LOCKED");
  // The two refused attempts leave no order behind; only the 5000 purchase is listed.
  EXPECT_EQ(c->list_orders(1, Request{})["total"], 1);
}

TEST_F(CommerceFlows, SalesCloseAtKickOffAndWhenSoldOut) {
  std::string last = add({{"priceCents", 100}, {"stock", 1}});
  std::string later = add({{"priceCents", 100}});
  c->buy_with_gold(1, {{"predictionId", last}});
  // Account 1 took the single copy, so account 2 is turned away on both the gold and the card
  // route while the match has yet to start.
  EXPECT_EQ(code_of([&] { c->buy_with_gold(2, {{"predictionId", last}}); }), code::kSoldOut);
  EXPECT_EQ(code_of([&] { c->start_content_payment(2, {{"predictionId", last}}); }), code::kSoldOut);
  json rec = c->get_prediction(2, last);
  EXPECT_EQ(rec["accessState"], "SALES_CLOSED");
  EXPECT_EQ(rec["soldOut"], true);
  EXPECT_EQ(balance(2), 5000);
  m.state = MatchInfo::State::Live;
  // This analysis was added without a stock limit and nobody has bought it, so the refusal comes
  // from the match state alone.
  EXPECT_EQ(code_of([&] { c->buy_with_gold(2, {{"predictionId", later}}); }), code::kSalesClosed);
  EXPECT_EQ(c->get_prediction(2, later)["salesClosed"], true);
  EXPECT_EQ(c->get_prediction(1, last)["accessState"], "UNLOCKED") << "a buyer keeps access after kick-off";
}

TEST_F(CommerceFlows, CardPaymentExpiresWithoutCharge) {
  std::string id = add({{"priceCents", 990}});
  json start = c->start_content_payment(1, {{"predictionId", id}});
  std::string pay_no = start["payNo"];
  EXPECT_EQ(start["payUrl"], "http://127.0.0.1:8787/checkout/" + pay_no);
  EXPECT_EQ(code_of([&] { c->confirm_content_payment(1, pay_no); }), code::kPaymentPending);
  // Someone else's payment number is answered as not found, not as pending, so the reply does not
  // reveal that it exists.
  EXPECT_EQ(code_of([&] { c->confirm_content_payment(2, pay_no); }), code::kPaymentNotFound);
  // One millisecond past the 60'000 limit. From here the confirmation returns a result with
  // expired set, where before it threw kPaymentPending.
  clock += 60'001;
  json r = c->confirm_content_payment(1, pay_no);
  EXPECT_EQ(r["expired"], true);
  EXPECT_EQ(r["unlocked"], false);
  EXPECT_EQ(r["status"], "CLOSED");
  // Paying from a page left open after expiry must not revive the payment: the status stays CLOSED
  // and no order appears.
  auto after = c->checkout_action(pay_no, "pay");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, "CLOSED");
  EXPECT_EQ(c->get_prediction(1, id)["accessState"], "LOCKED");
  EXPECT_EQ(c->list_orders(1, Request{})["total"], 0);
}

TEST_F(CommerceFlows, RefundReviewReturnsGoldOnce) {
  std::string id = add({{"priceCents", 1200}});
  std::string order = c->buy_with_gold(1, {{"predictionId", id}})["orderNo"];
  m.state = MatchInfo::State::Postponed;
  json listed = c->list_orders(1, Request{})["records"][0];
  // The reason offered for a postponed match is the text sent back in the application below.
  EXPECT_EQ(listed["refundEligibleReason"], "比赛延期");
  c->apply_refund(1, order, {{"refundAmountCents", 1200}, {"reason", "比赛延期"}});
  EXPECT_EQ(c->refund_applications(1, order)[0]["status"], "PENDING");
  // The review moves with the clock: PENDING at first, EXECUTING after 1 s and EXECUTED after 2 s.
  // The gold comes back only at the last stage, so the balance is still 3800 here.
  clock += 1'000;
  EXPECT_EQ(c->refund_applications(1, order)[0]["status"], "EXECUTING");
  EXPECT_EQ(balance(1), 5000 - 1200);
  clock += 1'000;
  json app = c->refund_applications(1, order)[0];
  EXPECT_EQ(app["status"], "EXECUTED");
  EXPECT_EQ(balance(1), 5000);
  clock += 10'000;
  EXPECT_EQ(balance(1), 5000) << "later reads do not refund again";
  json o = c->list_orders(1, Request{})["records"][0];
  EXPECT_EQ(o["status"], "REFUNDED");
  EXPECT_EQ(o["refundCents"], 1200);
  // The order is already REFUNDED, so a second application is refused by its status.
  EXPECT_EQ(code_of([&] { c->apply_refund(1, order, {{"refundAmountCents", 1200}}); }), code::kRefundStatus);
}

// Every way to pay is shut once the match has started, including a checkout page or a
// confirmation of a payment that was opened before kick-off; nothing is charged.
TEST_F(CommerceFlows, EveryPaymentPathClosesAtKickOff) {
  struct Path {
    const char* name;
    int64_t price;
    std::function<void(const std::string& id)> before;  // runs before kick-off
    std::function<int(const std::string& id)> after;    // after kick-off; returns the refusal code (0: none)
    // The last two paths expect 0 because a payment opened before kick-off is not refused with an
    // exception; it comes back as a result with status FAILED.
    int want;
  };
  // Carries the payment number from a path's before step to its after step; the lambdas capture it
  // by reference.
  std::string pay_no;
  const std::vector<Path> paths = {
      {"gold", 500, {}, [&](auto& id) { return code_of([&] { c->buy_with_gold(1, {{"predictionId", id}}); }); },
       code::kSalesClosed},
      {"free unlock", 0, {}, [&](auto& id) { return code_of([&] { c->unlock_free(1, id); }); }, code::kSalesClosed},
      {"coupon", 500, {},
       [&](auto& id) {
         std::string coupon = c->coupons(1)[0]["couponNo"];
         int got = code_of([&] { c->unlock_with_coupon(1, id, {{"couponNo", coupon}}); });
         EXPECT_EQ(c->coupons(1).size(), 2u) << "the coupon is not used up";
         return got;
       },
       code::kSalesClosed},
      {"card start", 500, {},
       [&](auto& id) { return code_of([&] { c->start_content_payment(1, {{"predictionId", id}}); }); },
       code::kSalesClosed},
      {"checkout page", 500, [&](auto& id) { pay_no = c->start_content_payment(1, {{"predictionId", id}})["payNo"]; },
       [&](auto&) {
         auto v = c->checkout_action(pay_no, "pay");
         // Here the page is tried first and the confirmation second. The confirm path below does
         // it the other way round, so whichever comes first has to close the payment.
         EXPECT_TRUE(v && v->status == "FAILED" && !v->fail_reason.empty());
         return code_of([&] { c->confirm_content_payment(1, pay_no); });
       },
       0},
      {"confirm", 500, [&](auto& id) { pay_no = c->start_content_payment(1, {{"predictionId", id}})["payNo"]; },
       [&](auto&) {
         json r = c->confirm_content_payment(1, pay_no);
         EXPECT_EQ(r["status"], "FAILED");
         EXPECT_EQ(r["unlocked"], false);
         EXPECT_FALSE(r.value("failReason", "").empty());
         auto v = c->checkout_action(pay_no, "pay");
         EXPECT_TRUE(v && v->status == "FAILED") << "the page can no longer pay it";
         return 0;
       },
       0},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    // A fresh match for each path puts the state back to not started. The service and account 1
    // are shared by the whole loop, so the balance of 5000 and the zero orders also show that no
    // earlier path charged anything.
    m = upcoming(std::string("fx-") + p.name);
    std::string id = add({{"priceCents", p.price}});
    // Most paths have no before step, and calling an empty std::function would throw.
    if (p.before) p.before(id);
    m.state = MatchInfo::State::Live;
    EXPECT_EQ(p.after(id), p.want);
    EXPECT_EQ(c->get_prediction(1, id)["accessState"], "SALES_CLOSED");
    EXPECT_EQ(balance(1), 5000);
    EXPECT_EQ(c->list_orders(1, Request{})["total"], 0);
  }
}

TEST_F(CommerceFlows, AnotherAccountsCouponUnlocksNothing) {
  std::string id = add({{"priceCents", 500}});
  std::string theirs = c->coupons(1)[0]["couponNo"];
  EXPECT_EQ(code_of([&] { c->unlock_with_coupon(2, id, {{"couponNo", theirs}}); }), code::kCouponUnusable);
  EXPECT_EQ(c->get_prediction(2, id)["accessState"], "LOCKED");
  EXPECT_EQ(c->coupons(1).size(), 2u) << "the owner keeps the coupon";
  // The failed unlock must not count as a sale either.
  EXPECT_EQ(c->get_prediction(2, id)["soldCount"], 0);
}

// After the world forgets a match its analyses stay closed, settle, and a called-off match
// still opens its refund window, even when nobody looked while the match was known.
TEST_F(CommerceFlows, MatchesThatLeaveTheWorldKeepTheirOutcome) {
  // Over 2.5 goals: the 2-1 result below makes 3, so this pick settles as WON.
  std::string sold = add({{"priceCents", 800}, {"market", "OU"}, {"side", 0}, {"line", 2.5}});
  std::string unopened = add({{"priceCents", 800}});
  c->buy_with_gold(1, {{"predictionId", sold}});
  m.state = MatchInfo::State::Finished;
  m.home_goals = 2, m.away_goals = 1;
  // The result has to be handed over before in_world turns false, because after that the lookup
  // returns nothing and the kept copy is the only source for the state and the score.
  c->keep_result(m);
  in_world = false;
  json rec = c->get_prediction(2, unopened);
  EXPECT_EQ(rec["accessState"], "SALES_CLOSED");
  EXPECT_EQ(rec["matchStatus"], "FINISHED");
  // Account 2 never bought this one, yet it sees the outcome.
  EXPECT_EQ(c->get_prediction(2, sold)["outcome"], "WON");
  EXPECT_EQ(code_of([&] { c->buy_with_gold(2, {{"predictionId", unopened}}); }), code::kSalesClosed);
  EXPECT_EQ(code_of([&] { c->start_content_payment(2, {{"predictionId", unopened}}); }), code::kSalesClosed);
  EXPECT_EQ(c->get_prediction(1, sold)["accessState"], "UNLOCKED") << "the buyer keeps access";

  // A postponed match whose order nobody listed while the world knew it.
  m = upcoming("fx-2");
  in_world = true;
  std::string later = add({{"priceCents", 700}});
  // Account 3 has not been used before, so its first record below can only be this order.
  std::string order2 = c->buy_with_gold(3, {{"predictionId", later}})["orderNo"];
  m.state = MatchInfo::State::Postponed;
  c->keep_result(m);
  in_world = false;
  json listed = c->list_orders(3, Request{})["records"][0];
  EXPECT_EQ(listed["orderNo"], order2);
  EXPECT_EQ(listed["refundEligibleReason"], "比赛延期");

  // Kept only for matches with analyses.
  MatchInfo bare = upcoming("fx-bare");
  c->keep_result(bare);
  // The lookup no longer answers and keep_result stored nothing for a match without analyses, so
  // adding one now fails with 404.
  EXPECT_EQ(code_of([&] { c->add_prediction({{"matchId", "fx-bare"}}); }), 404);
}

// No facts at all (the match left the world while the service was not running): past its
// kick-off time an analysis is not sold; before it, it still is.
TEST_F(CommerceFlows, UnknownMatchPastKickOffIsNotSold) {
  std::string id = add({{"priceCents", 300}});
  c->get_prediction(1, id);  // last seen not started
  in_world = false;
  EXPECT_EQ(c->get_prediction(1, id)["accessState"], "LOCKED");
  // Set to exactly the kick-off time, so the limit is inclusive: sales end at that millisecond,
  // not after it.
  clock = m.kickoff_ms;
  EXPECT_EQ(c->get_prediction(1, id)["accessState"], "SALES_CLOSED");
  EXPECT_EQ(code_of([&] { c->buy_with_gold(1, {{"predictionId", id}}); }), code::kSalesClosed);
  EXPECT_EQ(balance(1), 5000);
}

}  // namespace
}  // namespace ds::commerce
