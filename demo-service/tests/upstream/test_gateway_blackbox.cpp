// The real service started with --source api-football against the recorded provider on
// loopback: the source it names, the recorded matches in its lists and details, live changes on
// its feed, the problem text of a rejected key, and the key nowhere in what it says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "../blackbox_support.hpp"
#include "recorded_provider.hpp"

namespace {

using bb::json;
using ds::upstream::testing::RecordedOptions;
using ds::upstream::testing::RecordedProvider;

constexpr const char* kKey = "bb-Key-0193-secret";

// The name joins the process id and the first two characters of the key, so the two keys used here
// ("bb" and "wr") get separate files. The stream is a temporary, closed at the end of its
// statement, so the text is on disk before the path is returned.
std::string key_file(const std::string& key) {
  std::string path = "/tmp/ds-upstream-key-" + std::to_string(::getpid()) + "-" + key.substr(0, 2);
  std::ofstream(path) << key << "\n";
  return path;
}

// Members are destroyed in reverse order, so the service process goes before the provider it asks.
// The destructor's body runs ahead of both and removes the key file.
struct Gateway {
  RecordedProvider provider;
  std::string keyfile;
  std::unique_ptr<bb::ServerProcess> srv;
  std::string token;

  // The key given here goes only into the service's file. The provider always expects kKey, so
  // passing another key is how a test gets a rejection.
  explicit Gateway(const std::string& key = kKey) : provider(options()), keyfile(key_file(key)) {
    // The provider must be started before the service, whose command line takes the address from
    // base().
    provider.start();
    srv = std::make_unique<bb::ServerProcess>(std::vector<std::string>{"--source", "api-football", "--upstream-base",
                                                                       provider.base(), "--upstream-key-file", keyfile,
                                                                       "--rate-limit", "0"});
    token = bb::login(srv->port());
  }
  ~Gateway() { std::remove(keyfile.c_str()); }
  // No day limit is set, so the 7500 expected from /source is the default of RecordedOptions.
  static RecordedOptions options() {
    RecordedOptions o;
    o.fixtures = UPSTREAM_FIXTURES;
    o.key = kKey;
    return o;
  }
  bb::Reply get(const std::string& path) const {
    return bb::request(srv->port(), "GET", "/api/prognova" + path, "", token);
  }
  // Polls a reply until pred holds (the gateway asks the provider on its own rhythm).
  json until(const std::string& path, const std::function<bool(const json&)>& pred, int seconds = 40) const {
    // A steady clock keeps the waiting time right even if the system time is changed during the
    // test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    json last;
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = get(path);
      // The key is searched for in each polled body, before the status is looked at, so error
      // replies are covered too.
      EXPECT_EQ(r.body.find(kKey), std::string::npos) << path;
      // Another status is not a failure yet: the loop simply asks again until the deadline.
      if (r.status == 200) {
        last = r.data();
        if (pred(last)) return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The failure is recorded without ending the test, and the caller goes on with the last good
    // reply, which is null if no reply had status 200.
    ADD_FAILURE() << path << " never as wanted; last: " << last.dump();
    return last;
  }
};

TEST(UpstreamBlackbox, TheRecordedMatchesThroughTheServiceAndItsFeed) {
  Gateway g;
  EXPECT_EQ(g.srv->banner().find(kKey), std::string::npos);
  json src = g.until("/source", [](const json& d) { return !d["quota"].is_null(); });
  EXPECT_EQ(src["kind"], "provider");
  EXPECT_EQ(src["name"], "API-Football");
  EXPECT_TRUE(src["attribution"].is_string());
  EXPECT_TRUE(src["problem"].is_null());
  EXPECT_EQ(src["quota"]["limit"], 7500);

  // Both matches must be listed before the names are compared, as the lists fill only after the
  // gateway has fetched.
  json ns = g.until("/matches?status=NS&pageSize=50", [](const json& d) { return d["total"] == 2; });
  std::set<std::string> teams;
  for (const auto& m : ns["records"]) teams.insert(m["homeTeamName"].get<std::string>());
  EXPECT_EQ(teams, (std::set<std::string>{"Manchester United", "Liverpool"}));

  // Watched on the feed: its details are fetched, its live changes pushed.
  bb::WsClient ws(g.srv->port(), g.token);
  // The subscription is sent before the provider moves on, so the change to the first half happens
  // while the match is already watched.
  ws.send({{"op", "sub"}, {"ids", {"868100"}}});
  json odds = g.until("/matches/868100/odds", [](const json& d) { return !d["markets"].empty(); });
  std::set<std::string> books;
  // The same bookmaker appears under several markets, and the set reduces the repeats to one name.
  for (const auto& mk : odds["markets"])
    for (const auto& b : mk["bookmakers"]) books.insert(b["bookmaker"].get<std::string>());
  EXPECT_EQ(books, (std::set<std::string>{"Bet365", "Bwin", "10Bet"}));

  ASSERT_TRUE(g.provider.next());  // first half
  auto is_live = [](const std::string& short_form, int home) {
    // Both values are captured by copy because the returned predicate outlives the call that made
    // it.
    return [short_form, home](const json& m) {
      if (m.value("channel", "") != "live") return false;
      const json& d = m["data"];
      if (d["statusShort"] != short_form || !d["score"].is_string()) return false;
      // The score travels as JSON text inside the JSON message, so it needs a second parse. The
      // string check above keeps a message without a score from throwing here.
      return json::parse(d["score"].get<std::string>())["fulltime"]["home"] == home;
    };
  };
  auto first = ws.wait_for(is_live("1H", 0), 40000);
  ASSERT_TRUE(first) << "no first-half message";
  EXPECT_EQ((*first)["data"]["status"], "IN_PLAY");
  EXPECT_EQ((*first)["data"]["elapsed"], 23);
  // The next snapshot is shown only after the first message has arrived. Moving on sooner could
  // let the gateway see the goal without ever having seen 0-0.
  ASSERT_TRUE(g.provider.next());  // the goal
  auto goal = ws.wait_for(is_live("1H", 1), 40000);
  ASSERT_TRUE(goal) << "no goal message";
  EXPECT_EQ((*goal)["data"]["elapsed"], 34);
  // Waiting for exactly two events makes the index 1 below valid: the goal comes second, after an
  // earlier event.
  json events = g.until("/matches/868100/events", [](const json& d) { return d.size() == 2; });
  EXPECT_EQ(events[1]["type"], "GOAL");
  EXPECT_EQ(events[1]["player"], "M. Rashford");
  // Figures the provider does not give are none, not zero.
  json stats = g.until("/matches/868100/live-stats", [](const json& d) { return d.is_object(); });
  EXPECT_TRUE(stats["homeShots"].is_number());
  EXPECT_TRUE(stats["homeXg"].is_number());
  EXPECT_TRUE(stats["homeAttacks"].is_null()) << stats.dump();
  EXPECT_TRUE(stats["awayDangerousAttacks"].is_null()) << stats.dump();
  // Real matches get no invented analyses.
  auto analyses = g.get("/predictions?matchId=868100");
  ASSERT_EQ(analyses.status, 200) << analyses.body;
  EXPECT_EQ(analyses.data()["records"].size(), 0u);
  EXPECT_EQ(analyses.data()["total"], 0);
}

TEST(UpstreamBlackbox, ARejectedKeyIsNamedAndTheServiceGoesOn) {
  // The service starts and accepts a login even though the provider will refuse this key, and the
  // refusal shows up only in the problem text.
  Gateway g("wrong-key-55");
  json src = g.until("/source", [](const json& d) { return d["problem"].is_string(); });
  EXPECT_EQ(src["problem"], "数据源密钥无效");
  // The list still answers, with no records, instead of failing along with the provider.
  EXPECT_TRUE(g.get("/matches?status=IN_PLAY").data()["records"].empty());
  EXPECT_EQ(g.get("/users/me").status, 200);  // accounts keep working
  EXPECT_EQ(g.srv->banner().find("wrong-key-55"), std::string::npos);
}

TEST(UpstreamBlackbox, TheSimulationSaysItIsSimulated) {
  // Started without --source, the service uses its simulation, so no provider is needed and the
  // quota is null.
  bb::ServerProcess srv({"--seed", "7", "--rate-limit", "0"});
  auto r = bb::request(srv.port(), "GET", "/api/prognova/source", "", bb::login(srv.port()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data()["kind"], "simulated");
  EXPECT_TRUE(r.data()["quota"].is_null());
}

}  // namespace
