// Numbers in request bodies that no field type can hold: refused with 400, never
// converted (a double outside an integer's range converts to nothing defined, and
// now + offset could overflow). Found by the ds_json fuzz target.
#include <gtest/gtest.h>

#include "routes/routes.hpp"
#include "services.hpp"

namespace ds {
namespace {

// Drives the router in process, with no socket. Services is built from cfg, so cfg has to stay
// declared above it: members are initialised in declaration order.
class RequestBodies : public ::testing::Test {
 protected:
  Config cfg = [] {
    Config c;
    c.matches = 8;
    c.rate_limit = 0;
    c.test_controls = true;
    c.start_ms = 1780315200000;
    return c;
  }();
  Services s{cfg};
  Router router;
  std::string token;

  void SetUp() override {
    s.auth.seed_account("demo", "demo@zentrovia.example", cfg.demo_password);
    token = s.auth.login("demo", cfg.demo_password).access;
    router.resolve_token = [this](const std::string& t) { return s.auth.resolve(t); };
    router.faults = &s.faults;
    router.test_controls = true;
    // The stub accepts whatever it is given, so a 400 from the burst route cannot stem from a
    // failed burst.
    s.feed_burst = [](const std::string&, int, int) { return true; };
    register_all_routes(router, s);
  }

  Response post(const std::string& path, const std::string& body) {
    Request req;
    req.method = "POST";
    req.path = path;
    req.body = body;
    req.headers["authorization"] = "Bearer " + token;
    req.headers["content-type"] = "application/json";
    req.remote = "127.0.0.1";
    // With no connection behind the request, the peer address and the loopback flag are filled in
    // by hand.
    req.remote_loopback = true;
    return router.handle(req);
  }
};

TEST_F(RequestBodies, NumbersOutOfRangeAreRefusedNotConverted) {
  // M1 has to exist first: two prediction rows below name it, so their 400 points to the number
  // and not to an unknown match.
  ASSERT_EQ(post("/__test/commerce/matches", R"({"id":"M1","home":"A","away":"B","kickoffMs":1900000000000})").status,
            200);
  // The values pass different limits: 5e9 exceeds a 32-bit int (2147483647), 1e19 and -9.3e18
  // leave the int64 range of about ±9.22e18, and 1e300 exceeds both. An offsetMs of
  // 9223372036854775807 does fit int64, but adding it to a positive clock overflows.
  const struct {
    const char* path;
    const char* body;
    int status;
  } cases[] = {
      {"/__test/faults", R"({"path":"/x","status":503,"count":1e300})", 400},
      {"/__test/faults", R"({"path":"/x","delayMs":-1e300})", 400},
      {"/__test/faults", R"({"path":"/x","status":5e9})", 400},
      {"/__test/faults", R"({"path":"/x","status":503,"count":2.9})", 200},  // a fraction is cut, as before
      {"/__test/feed/burst", R"({"matchId":"1","count":1e300})", 400},
      {"/__test/feed/burst", R"({"matchId":"1","intervalUs":-1e19})", 400},
      {"/__test/commerce/matches", R"({"id":"M2","homeGoals":1e300})", 400},
      {"/__test/commerce/matches", R"({"id":"M2","kickoffMs":1e19})", 400},
      {"/__test/commerce/predictions", R"({"matchId":"M1","author":1e300})", 400},
      {"/__test/commerce/predictions", R"({"matchId":"M1","side":-1e300})", 400},
      {"/__test/commerce/orders/GO1/refund-window", R"({"offsetMs":9223372036854775807})", 400},
      {"/__test/commerce/orders/GO1/refund-window", R"({"offsetMs":-9.3e18})", 400},
      {"/api/prognova/wallet/recharges", R"({"amountCents":1e300,"channel":"STRIPE"})", 400},
      {"/api/prognova/wallet/recharges", R"({"amountCents":-1e300,"channel":"STRIPE"})", 400},
  };
  for (const auto& c : cases) {
    const Response r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
  }
}

}  // namespace
}  // namespace ds
