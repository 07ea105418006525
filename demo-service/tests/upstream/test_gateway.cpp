// The gateway as the service's world, in-process against the recorded provider, with its own
// clock under the test's hand: one match's life, the feed notifications it gives, and what the
// provider's faults leave behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

#include "recorded_provider.hpp"
#include "upstream/provider.hpp"

namespace {

using ds::upstream::Gateway;
using ds::upstream::GatewayOptions;
using ds::upstream::testing::RecordedOptions;
using ds::upstream::testing::RecordedProvider;
using ds::world::MatchState;
using ds::world::Phase;

constexpr const char* kKey = "gw-key-5521";

struct Rig {
  RecordedProvider provider;
  std::atomic<int64_t> t;
  std::unique_ptr<Gateway> gw;
  std::vector<std::string> live;  // "id score status minute" of each live notification
  std::set<std::string> books;
  int odds = 0;

  explicit Rig(long day_limit = 7500, std::string key = kKey, int64_t kickoff_ms = 0, const char* life = "",
               std::set<int> leagues = {})
      : provider(options(day_limit, kickoff_ms, life)) {
    provider.start();
    t = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    GatewayOptions o;
    o.client.base = provider.base();
    o.client.key = std::move(key);
    o.client.total_timeout_ms = 1000;
    o.clock = [this] { return t.load(); };
    o.start_thread = false;
    o.leagues = std::move(leagues);
    gw = std::make_unique<Gateway>(std::move(o));
    gw->wants_odds = [](const std::string& id) { return id == "868100"; };
    gw->on_live = [this](const MatchState& m) {
      live.push_back(m.id + " " + std::to_string(m.gh) + "-" + std::to_string(m.ga) + " " +
                     std::to_string(static_cast<int>(m.phase)) + " " + std::to_string(m.minute));
    };
    gw->on_odds = [this](const MatchState& m, int book, int, const ds::world::Snap&) {
      ++odds;
      books.insert(m.catalog->books.at(static_cast<size_t>(book)).name);
    };
  }
  static RecordedOptions options(long day_limit, int64_t kickoff_ms = 0, const char* life = "") {
    RecordedOptions o;
    o.kickoff_ms = kickoff_ms;
    o.fixtures = std::string(UPSTREAM_FIXTURES) + life;
    o.key = kKey;
    o.day_limit = day_limit;
    return o;
  }
  // Lets `seconds` of the gateway's time pass, a second at a time, applying what it fetched.
  void pass(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      while (gw->fetch_once()) {
      }
      gw->advance(t);
      t += 1000;
    }
  }
  const MatchState* match() const { return gw->find("868100"); }
};

TEST(UpstreamGateway, OneMatchLifeReachesTheStateAndTheFeedOnceEach) {
  Rig rig;
  rig.pass(40);
  const MatchState* m = rig.match();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->home_name, "Manchester United");
  EXPECT_EQ(static_cast<int>(m->phase), static_cast<int>(Phase::NS));
  ASSERT_NE(rig.gw->find("1035430"), nullptr);  // the other match of the day
  // Pre-match prices of every recorded bookmaker, in the catalog as they come.
  EXPECT_EQ(rig.books, (std::set<std::string>{"Bet365", "Bwin", "10Bet"}));
  EXPECT_TRUE(rig.live.empty());  // a match first seen is no change
  struct Step {
    Phase phase;
    int gh, ga, minute;
  };
  const Step steps[] = {{Phase::First, 0, 0, 23},
                        {Phase::First, 1, 0, 34},
                        {Phase::Half, 1, 0, 45},
                        {Phase::Second, 1, 0, 58},
                        {Phase::Finished, 2, 0, 90}};
  for (const auto& s : steps) {
    ASSERT_TRUE(rig.provider.next());
    SCOPED_TRACE(rig.provider.snapshot());
    size_t before = rig.live.size();
    rig.pass(120);
    m = rig.match();
    EXPECT_EQ(static_cast<int>(m->phase), static_cast<int>(s.phase));
    EXPECT_EQ(m->gh, s.gh);
    EXPECT_EQ(m->ga, s.ga);
    EXPECT_EQ(m->minute, s.minute);
    // Polled again and again, but one notification per change of the recorded state.
    ASSERT_EQ(rig.live.size(), before + 1);
    EXPECT_EQ(rig.live.back(), "868100 " + std::to_string(s.gh) + "-" + std::to_string(s.ga) + " " +
                                   std::to_string(static_cast<int>(s.phase)) + " " + std::to_string(s.minute));
  }
  // In-play prices came under the provider's own name, once per change; our own record of
  // them: the first price seen opens, the half-time price is the last before the break.
  EXPECT_TRUE(rig.books.count(ds::upstream::kLiveBook));
  const auto& cat = *m->catalog;
  size_t live_book = 0, mw = 0;
  for (size_t i = 0; i < cat.books.size(); ++i)
    if (cat.books[i].name == ds::upstream::kLiveBook) live_book = i;
  const ds::world::Series* s = m->series(live_book, mw);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->has_open && s->has_live && s->has_ht);
  EXPECT_FLOAT_EQ(s->open.price[0], 1.80f);  // first half, 0-0
  EXPECT_FLOAT_EQ(s->ht.price[0], 1.22f);    // the last in the first half
  EXPECT_FLOAT_EQ(s->live.price[0], 1.10f);  // after the red card
  EXPECT_EQ(s->history.size(), 4u);
  // Events, statistics and reference data of the watched match.
  EXPECT_EQ(m->events.size(), 5u);
  EXPECT_TRUE(m->stats_known);
  EXPECT_TRUE(m->first_half.known);
  EXPECT_EQ(rig.gw->meetings(*m).size(), 2u);
  EXPECT_EQ(rig.gw->recent_form(*m, 1).size(), 2u);
  EXPECT_TRUE(rig.gw->lineups(*m).announced);
  EXPECT_EQ(rig.gw->goal_timing(*m, 30).side[0].size(), 6u);
  auto info = rig.gw->info();
  EXPECT_EQ(info.kind, "provider");
  EXPECT_TRUE(info.problem.empty()) << info.problem;
  ASSERT_TRUE(info.quota);
  EXPECT_EQ(info.quota->limit, 7500);
  EXPECT_EQ(info.quota->remaining, 7500 - rig.provider.requests());
}

TEST(UpstreamGateway, StartedDuringAMatchItStillTakesTheLastPrematchPrices) {
  int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  Rig rig(7500, kKey, now - 23 * 60000);  // kicked off 23 minutes ago
  rig.provider.next();                    // in play before the gateway first looks
  rig.pass(300);
  const MatchState* m = rig.match();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(static_cast<int>(m->phase), static_cast<int>(Phase::First));
  EXPECT_EQ(rig.books, (std::set<std::string>{"Bet365", "Bwin", "10Bet", ds::upstream::kLiveBook}));
  size_t bet365 = 0;
  for (size_t i = 0; i < m->catalog->books.size(); ++i)
    if (m->catalog->books[i].name == "Bet365") bet365 = i;
  const ds::world::Series* s = m->series(bet365, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->has_pre);
  EXPECT_FALSE(s->has_live);
  EXPECT_FLOAT_EQ(s->pre.price[0], 1.62f);
  EXPECT_LT(s->pre.at, m->kickoff);  // a pre-match price, whenever it was read
  // Asked again and again, the same prices make no new capture.
  int odds = rig.odds;
  rig.pass(300);
  EXPECT_EQ(rig.odds, odds) << "polled again, nothing moved";
}

TEST(UpstreamGateway, AGoalTakenBackByVarIsAReversal) {
  Rig rig(7500, kKey, 0, "/var-life");
  rig.pass(40);
  ASSERT_NE(rig.match(), nullptr);
  ASSERT_EQ(rig.match()->gh, 1);
  size_t before = rig.live.size();
  ASSERT_TRUE(rig.provider.next());
  rig.pass(60);
  const MatchState* m = rig.match();
  EXPECT_EQ(m->gh, 0);
  ASSERT_EQ(rig.live.size(), before + 1);  // one live message with the lower score
  EXPECT_EQ(rig.live.back().substr(0, 11), "868100 0-0 ");
  ASSERT_EQ(m->events.size(), 2u);
  EXPECT_EQ(m->events[1].type, "VAR");
  EXPECT_EQ(m->events[1].side, 0);
}

TEST(UpstreamGateway, FaultsKeepTheLastKnownStateAndSayWhatIsWrong) {
  struct Case {
    const char* mode;
    const char* problem_starts;  // the text 设置 shows
  };
  const Case cases[] = {
      {"rejected", "数据源密钥无效"},
      {"quota", "今日请求额度已用完，数据停在 "},
      {"429", "数据源请求过于频繁"},
      {"down", "无法连接数据源，数据停在 "},
      {"malformed", "数据源返回的数据无法读取"},
      {"partial", "数据源返回的数据无法读取"},
      {"mistyped", ""},  // JSON with no field of its type: the items are passed over, never a crash
      {"gone", ""},      // the fixture is no longer listed: nothing wrong, its last state stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Rig rig;
    rig.provider.next();  // first half
    rig.pass(40);
    ASSERT_NE(rig.match(), nullptr);
    ASSERT_EQ(rig.match()->minute, 23);
    int64_t updated = rig.gw->info().updated_at;
    rig.provider.set_mode(c.mode);
    rig.provider.next();  // the goal, which the fault hides
    rig.pass(300);
    const MatchState* m = rig.match();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->minute, 23);
    EXPECT_EQ(m->gh, 0);
    auto info = rig.gw->info();
    EXPECT_EQ(info.problem.rfind(c.problem_starts, 0), 0u) << info.problem;
    if (std::string(c.mode) != "gone" && std::string(c.mode) != "mistyped") {
      EXPECT_EQ(info.updated_at, updated);
    }
    // The provider recovers: the state moves on and the problem goes (a spent quota waits for
    // the next day; the key is asked for again only after its long back-off).
    if (std::string(c.mode) == "quota" || std::string(c.mode) == "rejected") continue;
    rig.provider.set_mode("ok");
    rig.pass(400);
    EXPECT_EQ(rig.match()->gh, 1);
    EXPECT_EQ(rig.gw->info().problem, "");
  }
}

TEST(UpstreamGateway, ASlowProviderNeverHoldsUpTheWorld) {
  RecordedOptions o = Rig::options(7500);
  RecordedProvider p(o);
  p.start();
  p.set_mode("slow");  // every answer takes 3 s
  GatewayOptions g;
  g.client.base = p.base();
  g.client.key = kKey;
  g.client.total_timeout_ms = 5000;
  Gateway gw(std::move(g));  // with its own fetch thread
  auto start = std::chrono::steady_clock::now();
  int64_t worst = 0;
  for (int i = 0; i < 20; ++i) {
    auto a = std::chrono::steady_clock::now();
    gw.advance(0);
    (void)gw.matches();
    (void)gw.info();
    worst = std::max<int64_t>(
        worst, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(worst, 50);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(UpstreamGateway, OnlyTheLeaguesAskedForAreFollowed) {
  struct Case {
    std::set<int> leagues;
    size_t matches;
  };
  for (const auto& c : {Case{{}, 2}, Case{{39}, 2}, Case{{39, 140}, 2}, Case{{140}, 0}}) {
    SCOPED_TRACE(c.leagues.size());
    Rig rig(7500, kKey, 0, "", c.leagues);
    rig.pass(40);
    EXPECT_EQ(rig.gw->matches().size(), c.matches);
  }
}

TEST(UpstreamGateway, WithoutAKeyItAsksNothingAndSaysSo) {
  Rig rig(7500, "");
  rig.pass(30);
  EXPECT_EQ(rig.provider.requests(), 0);
  EXPECT_EQ(rig.gw->info().problem, "未配置数据源密钥");
  EXPECT_TRUE(rig.gw->matches().empty());
}

}  // namespace
