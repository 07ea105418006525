// What the replies say about a match agrees with itself: past matches come from one history,
// the first half from one record, and settled markets say they are closed.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "world/views.hpp"
#include "world/world.hpp"

namespace w = ds::world;

namespace {

constexpr int64_t kT0 = 1'765'000'000'000;

std::string id_of(const w::json& team) { return team.dump(); }

// 近况 and 交锋 show one history: a listed match of the two clubs is a meeting with the same
// date and score in the head-to-head list; a meeting without a score is no result (no winner)
// and not among a club's played matches.
TEST(WorldRecords, RecentFormAndMeetingsShareOneHistory) {
  w::World world(31, 160, kT0);
  int shared = 0, unscored = 0;
  for (const auto* m : world.all()) {
    const auto h2h = w::h2h_json(world, *m);
    const auto form = w::recent_form_json(world, *m);
    std::map<std::string, w::json> meetings;  // by kick-off
    for (const auto& row : h2h) {
      meetings[row["matchKickoffTime"]] = row;
      EXPECT_EQ(row["homeScore"].is_null(), row["winner"].is_null()) << row.dump();
      unscored += row["homeScore"].is_null();
    }
    for (const char* side : {"home", "away"})
      for (const auto& row : form[side]) {
        const std::set<std::string> pair = {id_of(row["homeTeamId"]), id_of(row["awayTeamId"])};
        if (pair != std::set<std::string>{std::to_string(m->home), std::to_string(m->away)}) continue;
        ++shared;
        auto it = meetings.find(row["kickoffTime"]);
        ASSERT_NE(it, meetings.end()) << m->id << " " << side << ": 近况 lists " << row.dump() << ", 交锋 lacks it";
        EXPECT_EQ(it->second["homeTeamId"], row["homeTeamId"]);
        ASSERT_TRUE(row["score"].is_string()) << "recent form lists played matches only: " << row.dump();
        auto sc = w::json::parse(row["score"].get<std::string>());
        EXPECT_EQ(sc["fulltime"]["home"], it->second["homeScore"]) << m->id;
        EXPECT_EQ(sc["fulltime"]["away"], it->second["awayScore"]) << m->id;
      }
  }
  EXPECT_GT(shared, 40);
  EXPECT_GT(unscored, 0) << "an abandoned meeting stays in the list without a score";
}

// The first-half figures are one record: the statistics reply carries it from half-time on and
// its corners are the first half's corner events.
TEST(WorldRecords, FirstHalfFiguresAreOneRecord) {
  w::World world(4, 200, kT0);
  int checked = 0;
  for (const auto* m : world.all()) {
    const auto stats = w::live_stats_json(world, *m);
    if (m->hth < 0) {
      if (!stats.is_null()) {
        EXPECT_TRUE(stats["firstHalf"].is_null()) << m->id;
      }
      continue;
    }
    ASSERT_TRUE(stats["firstHalf"].is_string()) << m->id;
    const auto fh = w::json::parse(stats["firstHalf"].get<std::string>());
    int corners[2] = {0, 0};
    for (const auto& e : w::events_json(world, *m))
      if (e["type"] == "CORNER" && e["minute"].get<int>() <= 45) corners[e["side"] == "home" ? 0 : 1]++;
    EXPECT_EQ(fh["corners"]["home"], corners[0]) << m->id;
    EXPECT_EQ(fh["corners"]["away"], corners[1]) << m->id;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

struct Closing {
  bool in_play, closed;
  int closed_markets, open_markets;
};

Closing closing_of(const w::json& odds) {
  Closing c{odds.value("inPlay", true), odds.value("closed", false), 0, 0};
  for (const auto& mk : odds["markets"]) (mk.value("closed", false) ? c.closed_markets : c.open_markets)++;
  return c;
}

// A finished match is not quoted as live, and a half's markets close at its end: no capture of
// a first-half market after half-time, none of any market after the final whistle.
TEST(WorldRecords, SettledMarketsAreClosedAndTakeNoPrices) {
  w::World world(9, 240, kT0);
  world.advance(kT0 + 40 * 60'000);
  int finished = 0, second_half = 0;
  for (const auto* m : world.all()) {
    const Closing c = closing_of(w::odds_json(*m, true, false));
    const std::string st = w::status_of(*m);
    for (size_t b = 0; b < m->odds.size(); ++b)
      for (size_t mk = 0; mk < m->odds[b].size(); ++mk) {
        const auto& s = m->odds[b][mk];
        if (!s.has_live) continue;
        if (st == "FINISHED") {
          EXPECT_LE(s.live.at, m->updated + 1000) << m->id << " captured after full time";
        }
        if (m->catalog->markets[mk].first_half && m->first_half.known) {
          EXPECT_LE(s.live.at, m->first_half.at + 1000) << m->id << " first-half market priced after half-time";
        }
      }
    if (st == "FINISHED") {
      ++finished;
      EXPECT_FALSE(c.in_play) << m->id;
      EXPECT_TRUE(c.closed) << m->id;
      EXPECT_EQ(c.open_markets, 0) << m->id;
    } else if (m->phase == w::Phase::Second && m->minute > 50) {
      ++second_half;
      EXPECT_TRUE(c.in_play);
      EXPECT_FALSE(c.closed);
      EXPECT_GT(c.open_markets, 0);
      const auto odds = w::odds_json(*m, true, false);  // the loop must not outlive it
      for (const auto& mk : odds["markets"]) {
        const bool half = mk["market"] == "Asian Handicap Half" || mk["market"] == "Goal Line Half";
        EXPECT_EQ(mk.value("closed", false), half) << m->id << " " << mk["market"];
      }
    } else if (st == "NS") {
      EXPECT_FALSE(c.in_play);
      EXPECT_FALSE(c.closed);
      EXPECT_EQ(c.closed_markets, 0);
    }
  }
  EXPECT_GT(finished, 5);
  EXPECT_GT(second_half, 2);
}

}  // namespace
