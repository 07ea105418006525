// The world seen from outside: which source it is, and what the replies say about matches.
#include <gtest/gtest.h>

#include "blackbox_support.hpp"

using bb::json;

namespace {

TEST(WorldSource, TheSimulationSaysItIsSimulated) {
  bb::ServerProcess srv({"--rate-limit", "0", "--start", "2026-12-14T06:00:00"});
  const int port = srv.port();
  EXPECT_EQ(bb::request(port, "GET", "/api/prognova/source").status, 401);
  auto r = bb::request(port, "GET", "/api/prognova/source", "", bb::login(port));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.code(), 0);
  const json& d = r.data();
  EXPECT_EQ(d["kind"], "simulated");
  EXPECT_EQ(d["name"], "ZENTROVIA 模拟世界");
  EXPECT_TRUE(d["attribution"].is_string());
  EXPECT_TRUE(d["quota"].is_null());
  EXPECT_TRUE(d["problem"].is_null());
  // The simulated clock, not the wall clock.
  EXPECT_EQ(d["updatedAt"].get<std::string>().substr(0, 15), "2026-12-14T06:0") << d.dump();
}

}  // namespace
