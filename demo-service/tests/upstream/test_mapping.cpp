// The provider's replies in the shared match state, one table of cases per endpoint. Cases
// come from the recorded replies (one match's life) and from small inline replies for what the
// recording does not show.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "recorded_provider.hpp"
#include "upstream/mapping.hpp"

namespace {

using ds::upstream::json;
using ds::world::MatchState;
using ds::world::Phase;

// A fixed kickoff, not today's, lets the expected times below be written as constants.
constexpr int64_t kKickoff = 1767268800000;  // 2026-01-01T12:00:00Z
constexpr int64_t kNow = kKickoff + 30 * 60000;

// The recorded files hold tokens in place of times. render() fills them in from the two constants,
// and only the "response" part is handed on, which is what the mapping functions take.
json recorded(const std::string& file) {
  std::ifstream in(std::string(UPSTREAM_FIXTURES) + "/" + file);
  std::stringstream s;
  s << in.rdbuf();
  auto doc = json::parse(ds::upstream::testing::RecordedProvider::render(s.str(), kKickoff, kNow));
  return doc["response"];
}

// Gives the other tests a match with its teams set (33 at home, 34 away), which the mappers need
// to tell the sides apart. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
MatchState the_match(const std::string& snapshot = "2-first-half") {
  MatchState m;
  EXPECT_TRUE(ds::upstream::apply_fixture(m, recorded("snapshots/" + snapshot + "/date.json")[0], kNow));
  return m;
}

TEST(UpstreamMapping, FixturesGiveClockStatusAndScore) {
  struct Case {
    const char* snapshot;
    Phase phase;
    int minute, gh, ga, hth, hta;
  };
  // The last two columns are the half-time score, where -1 means not known yet. It stays -1
  // through the first half and becomes 1-0 from the break on, even when the full score moves to
  // 2-0.
  const Case cases[] = {
      {"1-not-started", Phase::NS, 0, 0, 0, -1, -1}, {"2-first-half", Phase::First, 23, 0, 0, -1, -1},
      {"3-goal", Phase::First, 34, 1, 0, -1, -1},    {"4-half-time", Phase::Half, 45, 1, 0, 1, 0},
      {"5-red-card", Phase::Second, 58, 1, 0, 1, 0}, {"6-full-time", Phase::Finished, 90, 2, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    MatchState m = the_match(c.snapshot);
    EXPECT_EQ(m.id, "868100");
    EXPECT_EQ(m.home_name, "Manchester United");
    EXPECT_EQ(m.away_name, "Newcastle");
    EXPECT_EQ(m.home, 33);
    EXPECT_EQ(m.league, 39);
    EXPECT_EQ(m.league_name, "Premier League");
    EXPECT_EQ(m.kickoff, kKickoff);
    // The phases are compared as integers so that a failure prints a number.
    EXPECT_EQ(static_cast<int>(m.phase), static_cast<int>(c.phase));
    EXPECT_EQ(m.minute, c.minute);
    EXPECT_EQ(m.gh, c.gh);
    EXPECT_EQ(m.ga, c.ga);
    EXPECT_EQ(m.hth, c.hth);
    EXPECT_EQ(m.hta, c.hta);
    // The recorded statuses leave the code empty, unlike several of the inline ones below, which
    // keep the provider's short form.
    EXPECT_TRUE(m.code.empty());
  }
  // Statuses the recording does not show.
  struct Inline {
    const char* short_form;
    int elapsed;
    Phase phase;
    const char* code;
    const char* reason;
  };
  // "LIVE" does not say which half is played, so the minute decides: 30 gives the first half, 70
  // the second. "CANC" and "ABD" share one phase and are told apart by code and reason.
  const Inline more[] = {
      {"TBD", 0, Phase::Unconfirmed, "", "kickoff_unconfirmed"},
      {"ET", 97, Phase::Extra, "ET", ""},
      {"P", 120, Phase::Extra, "P", ""},
      {"SUSP", 60, Phase::Break, "SUSP", "suspended"},
      {"LIVE", 30, Phase::First, "LIVE", ""},
      {"LIVE", 70, Phase::Second, "LIVE", ""},
      {"AET", 120, Phase::Finished, "AET", ""},
      {"PST", 0, Phase::Postponed, "", "postponed"},
      {"CANC", 0, Phase::Cancelled, "CANC", "cancelled"},
      {"ABD", 60, Phase::Cancelled, "ABD", "abandoned"},
  };
  for (const auto& c : more) {
    SCOPED_TRACE(std::string(c.short_form) + " " + std::to_string(c.elapsed));
    json item = recorded("snapshots/2-first-half/date.json")[0];
    // A zero in the table is sent as null, the form for a match without a clock, and must still
    // come out as minute 0. The rest of the item stays as recorded, so only the status differs
    // between rows.
    item["fixture"]["status"] = {{"short", c.short_form}, {"elapsed", c.elapsed ? json(c.elapsed) : json(nullptr)}};
    MatchState m;
    ASSERT_TRUE(ds::upstream::apply_fixture(m, item, kNow));
    EXPECT_EQ(static_cast<int>(m.phase), static_cast<int>(c.phase));
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.reason, c.reason);
    EXPECT_EQ(m.minute, c.elapsed);
  }
  // Not a fixture: no id, no teams.
  MatchState m;
  // Both calls must return false: the first item has a status but no id or teams, the second is an
  // array where an object is expected.
  EXPECT_FALSE(ds::upstream::apply_fixture(m, json::parse(R"({"fixture":{"status":{"short":"1H"}}})"), kNow));
  EXPECT_FALSE(ds::upstream::apply_fixture(m, json::array(), kNow));
}

TEST(UpstreamMapping, EventsInTheServiceTypesWithStableIds) {
  MatchState m = the_match();
  // The events are stored back into the match because the next call looks there for those it
  // already knows.
  m.events = ds::upstream::map_events(recorded("snapshots/5-red-card/events.json"), m, kNow);
  struct Want {
    const char* type;
    int minute, side;
    const char* player;
  };
  // Side 0 is the home team and 1 the away team, worked out from the team id in the event.
  const Want want[] = {{"YELLOW_CARD", 17, 1, "I. Hayden"},
                       {"GOAL", 33, 0, "M. Rashford"},
                       {"SUBSTITUTION", 46, 1, "A. Saint-Maximin"},
                       {"RED_CARD", 56, 1, "F. Schär"}};
  // This check ends the test on a wrong count, so the loop below cannot read past the end of the
  // list.
  ASSERT_EQ(m.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.events[i].type, want[i].type);
    EXPECT_EQ(m.events[i].minute, want[i].minute);
    EXPECT_EQ(m.events[i].side, want[i].side);
    EXPECT_EQ(m.events[i].player, want[i].player);
  }
  // Asked again later with one more event: the known ones keep id and time.
  auto again = ds::upstream::map_events(recorded("snapshots/6-full-time/events.json"), m, kNow + 60000);
  ASSERT_EQ(again.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i].id, m.events[i].id);
    // The second call was given a time one minute later, so an unchanged kNow shows that the event
    // was recognised and not made anew.
    EXPECT_EQ(again[i].at, kNow);
  }
  EXPECT_EQ(again[4].type, "GOAL");
  EXPECT_EQ(again[4].detail, "Penalty");
  EXPECT_EQ(again[4].at, kNow + 60000);
  // New events get higher ids than the known ones, so sorting by id keeps the order in which they
  // were learned.
  EXPECT_GT(again[4].id, again[3].id);
  // Kinds the recording does not show.
  struct Case {
    const char* type;
    const char* detail;
    const char* mapped;  // nullptr: left out
  };
  // The detail matters as much as the type: a "Goal" may be an own goal or a missed penalty, and a
  // second yellow counts as a red card. Of the two "Var" rows only the cancelled goal is kept.
  const Case cases[] = {
      {"Goal", "Own Goal", "OWN_GOAL"},           {"Goal", "Missed Penalty", "PENALTY"},
      {"Card", "Second Yellow card", "RED_CARD"}, {"Var", "Goal cancelled", "VAR"},
      {"Var", "Penalty confirmed", nullptr},      {"Weather", "Rain", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.detail);
    // Team 34 is the away side of the match, hence the side 1 expected below. The player id is
    // null on purpose and must not stop the mapping.
    json e = {{"time", {{"elapsed", 70}, {"extra", nullptr}}},
              {"team", {{"id", 34}, {"name", "Newcastle"}}},
              {"player", {{"id", nullptr}, {"name", "X"}}},
              {"type", c.type},
              {"detail", c.detail}};
    auto got = ds::upstream::map_events(json::array({e}), MatchState(m), kNow);
    if (c.mapped) {
      // The match passed in already holds four events, yet one comes back: the result is what the
      // reply lists, not an addition to the old list.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, c.mapped);
      EXPECT_EQ(got[0].side, 1);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // An event of a team that is not in the match is left out.
  json stranger = {{"time", {{"elapsed", 5}}}, {"team", {{"id", 999}}}, {"type", "Goal"}, {"detail", "Normal Goal"}};
  // Team 999 is neither 33 nor 34, so the event has no side to go to.
  EXPECT_TRUE(ds::upstream::map_events(json::array({stranger}), m, kNow).empty());
}

TEST(UpstreamMapping, StatisticsByTeamWithExpectedGoalsWhereGiven) {
  struct Case {
    const char* snapshot;
    int shots_h, on_target_a, corners_h, red_a, yellow_h;
    double poss_h, xg_h;
  };
  // The columns mix home and away figures, so a mapping that swapped the teams would fail.
  const Case cases[] = {
      {"2-first-half", 5, 1, 2, 0, 0, 58, 0.41},
      {"5-red-card", 10, 2, 5, 1, 0, 61, 1.25},
      {"6-full-time", 15, 3, 8, 1, 1, 64, 2.31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    MatchState m = the_match(c.snapshot);
    ASSERT_TRUE(
        ds::upstream::apply_statistics(m, recorded(std::string("snapshots/") + c.snapshot + "/statistics.json")));
    EXPECT_TRUE(m.stats_known);
    EXPECT_EQ(m.st[0].shots, c.shots_h);
    EXPECT_EQ(m.st[1].on_target, c.on_target_a);
    EXPECT_EQ(m.st[0].corners, c.corners_h);
    EXPECT_EQ(m.st[1].red, c.red_a);
    EXPECT_EQ(m.st[0].yellow, c.yellow_h);
    EXPECT_DOUBLE_EQ(m.st[0].poss, c.poss_h);
    EXPECT_NEAR(m.st[0].xg, c.xg_h, 1e-9);
    // A negative count stands for a figure that was not given, so it cannot be mistaken for a real
    // zero.
    EXPECT_LT(m.st[0].attacks, 0);  // not given by the provider
    EXPECT_LT(m.st[1].dangerous, 0);
  }
  // No expected goals in the reply: none (NaN), not zero; no figures at all: nothing known.
  MatchState m = the_match();
  json stats = recorded("snapshots/2-first-half/statistics.json");
  for (auto& team : stats) {
    auto& rows = team["statistics"];
    // Only the expected-goals row is taken out. The other rows stay, so the call must still
    // succeed and leave just that one figure unknown.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const json& r) { return r["type"] == "expected_goals"; }),
               rows.end());
  }
  ASSERT_TRUE(ds::upstream::apply_statistics(m, stats));
  // NaN is unequal even to itself, so an ordinary comparison could not check this.
  EXPECT_TRUE(std::isnan(m.st[0].xg));
  MatchState empty = the_match();
  // An empty reply returns false and leaves stats_known unset, which lets a reader tell "no
  // figures" from "all zero".
  EXPECT_FALSE(ds::upstream::apply_statistics(empty, json::array()));
  EXPECT_FALSE(empty.stats_known);
}

TEST(UpstreamMapping, LineupsOnceAnnounced) {
  MatchState m = the_match();
  // The match is passed along so that each lineup can be put on its own side, 0 for home and 1 for
  // away.
  auto l = ds::upstream::map_lineups(recorded("common/lineups.json"), m);
  EXPECT_TRUE(l.announced);
  EXPECT_EQ(l.side[0].formation, "4-3-3");
  EXPECT_EQ(l.side[1].coach, "Steve Bruce");
  ASSERT_EQ(l.side[0].start.size(), 11u);
  EXPECT_EQ(l.side[0].start[0].name, "D. de Gea");
  EXPECT_EQ(l.side[0].start[0].pos, "G");
  EXPECT_EQ(l.side[1].subs.size(), 3u);
  // An empty reply is the normal state before the teams are named, so it gives announced = false
  // and is not an error.
  EXPECT_FALSE(ds::upstream::map_lineups(json::array(), m).announced);
}

TEST(UpstreamMapping, PastMatchesNewestFirst) {
  struct Case {
    const char* file;
    std::vector<std::string> ids;
    int first_gh, first_ga;
  };
  // The expected ids are in the order the mapping must return. The scores belong to the first id,
  // so a wrong order shows up there as well as in the dates.
  const Case cases[] = {{"common/h2h.json", {"157201", "65877"}, 4, 1},
                        {"common/form_33.json", {"157190", "157180"}, 1, 1},
                        {"common/form_34.json", {"157192", "157183"}, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto past = ds::upstream::map_past(recorded(c.file));
    std::vector<std::string> ids;
    for (const auto& p : past) ids.push_back(p.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(past[0].gh, c.first_gh);
    EXPECT_EQ(past[0].ga, c.first_ga);
    EXPECT_GT(past[0].kickoff, past[1].kickoff);
  }
  // A meeting without a result keeps no score.
  auto open = ds::upstream::map_past(json::parse(
      R"([{"fixture":{"id":5,"date":"2019-01-01T00:00:00+00:00"},"teams":{"home":{"id":1,"name":"A"},"away":{"id":2,"name":"B"}},"goals":{"home":null,"away":null}}])"));
  // The match is still returned, since null goals make it unscored but not invalid. Reading them
  // as 0-0 would invent a draw.
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].scored());
}

TEST(UpstreamMapping, GoalMinutesInSixBands) {
  auto bands = ds::upstream::map_goal_minutes(recorded("common/teams_statistics_33.json"));
  ASSERT_EQ(bands.size(), 6u);
  double scored = 0, conceded = 0;
  for (const auto& b : bands) {
    scored += b.scored_pct;
    conceded += b.conceded_pct;
  }
  // The tolerance leaves room for rounding: six shares, each off by up to 0.05 when given to one
  // decimal, can miss 100 by 0.3 in all.
  EXPECT_NEAR(scored, 100, 0.3);
  EXPECT_NEAR(conceded, 100, 0.3);
  EXPECT_EQ(bands[0].seg, "0-15");
  EXPECT_EQ(bands[5].seg, "76-90");
  // 4 of 66 goals in the first quarter hour; 15 + 4 (stoppage) of 66 in the last.
  EXPECT_NEAR(bands[0].scored_pct, 6.1, 0.05);
  // Stoppage time has no band of its own and is added to the last one: 19 / 66 = 28.79 %, within
  // 0.05 of 28.8.
  EXPECT_NEAR(bands[5].scored_pct, 28.8, 0.05);
  // A team without statistics gives an empty list, not six bands of zero.
  EXPECT_TRUE(ds::upstream::map_goal_minutes(json::object()).empty());
}

TEST(UpstreamMapping, PrematchOddsOfEveryBookmakerOnTheirMainLines) {
  // The result pairs a fixture id with its captured prices, one capture for each bookmaker and
  // market.
  auto odds = ds::upstream::map_prematch_odds(recorded("common/odds.json"), kNow);
  ASSERT_EQ(odds.size(), 1u);
  EXPECT_EQ(odds[0].first, "868100");
  struct Want {
    const char* book;
    const char* market;
    double line;
    std::vector<float> prices;
  };
  // Markets without a line use 0. For the handicap several lines may be on offer and one is kept:
  // -0.75, with prices 2.02 and 1.85.
  const Want want[] = {
      {"Bet365", "Match Winner", 0, {1.62f, 4.00f, 5.50f}},
      {"Bet365", "Asian Handicap", -0.75, {2.02f, 1.85f}},  // the pair nearest even money
      {"Bet365", "Goal Line", 2.5, {1.85f, 1.95f}},
      {"Bet365", "Over/Under", 2.5, {1.85f, 1.95f}},
      {"Bet365", "Both Teams Score", 0, {1.80f, 1.95f}},
      {"Bet365", "Double Chance", 0, {1.14f, 1.25f, 2.40f}},
      {"Bwin", "Match Winner", 0, {1.65f, 3.90f, 5.25f}},
      {"10Bet", "Goal Line", 2.5, {1.83f, 1.97f}},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(std::string(w.book) + " " + w.market);
    // The search goes by bookmaker and market, so the order of the captures is left open. The
    // check after it must stop the test before an end iterator is read.
    auto it = std::find_if(odds[0].second.begin(), odds[0].second.end(),
                           [&](const auto& c) { return c.book == w.book && c.market == w.market; });
    ASSERT_NE(it, odds[0].second.end());
    EXPECT_FLOAT_EQ(it->snap.line, static_cast<float>(w.line));
    // n says how many prices are filled in, two or three depending on the market. It is checked
    // first because the loop runs over the expected number.
    ASSERT_EQ(it->snap.n, w.prices.size());
    for (size_t i = 0; i < w.prices.size(); ++i) EXPECT_FLOAT_EQ(it->snap.price[i], w.prices[i]);
    EXPECT_EQ(it->snap.at, kNow);  // the provider's update time
  }
  EXPECT_EQ(odds[0].second.size(), 18u);  // three bookmakers, six markets each
}

TEST(UpstreamMapping, InPlayOddsTakeTheMainLineAndSkipWhatIsSuspended) {
  struct Case {
    const char* snapshot;
    std::vector<float> mw;
    double ah_line, gl_line;
  };
  // The main line moves during the match: the handicap goes from -0.5 to -0.25 and back, the goal
  // line from 2.25 to 2.75 and back. A line kept from an earlier snapshot would be caught.
  const Case cases[] = {{"2-first-half", {1.80f, 3.60f, 5.00f}, -0.5, 2.25},
                        {"3-goal", {1.22f, 5.75f, 13.00f}, -0.25, 2.75},
                        {"5-red-card", {1.10f, 8.50f, 21.00f}, -0.5, 2.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    auto live = ds::upstream::map_live_odds(recorded(std::string("snapshots/") + c.snapshot + "/odds_live.json"), kNow);
    ASSERT_EQ(live.size(), 1u);
    std::map<std::string, ds::world::Snap> by;
    for (const auto& cap : live[0].second) {
      EXPECT_EQ(cap.book, ds::upstream::kLiveBook);
      by[cap.market] = cap.snap;
    }
    // This also protects the lookups below, since operator[] adds an empty entry for a name it
    // does not find.
    ASSERT_EQ(by.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(by["Match Winner"].price[i], c.mw[i]);
    EXPECT_FLOAT_EQ(by["Asian Handicap"].line, static_cast<float>(c.ah_line));
    EXPECT_FLOAT_EQ(by["Goal Line"].line, static_cast<float>(c.gl_line));
  }
  // Betting blocked: nothing; a suspended main line: that market left out.
  json blocked = recorded("snapshots/3-goal/odds_live.json");
  // The flag covers the whole match. The fixture is still in the result, so index 0 is valid, but
  // it has no captures.
  blocked[0]["status"]["blocked"] = true;
  EXPECT_TRUE(ds::upstream::map_live_odds(blocked, kNow)[0].second.empty());
  json suspended = recorded("snapshots/3-goal/odds_live.json");
  // Suspending all values of the handicap leaves no other line to fall back on, so the market has
  // to disappear.
  for (auto& bet : suspended[0]["odds"])
    if (bet["name"] == "Asian Handicap")
      for (auto& v : bet["values"]) v["suspended"] = true;
  auto caps = ds::upstream::map_live_odds(suspended, kNow)[0].second;
  EXPECT_EQ(std::count_if(caps.begin(), caps.end(), [](const auto& c) { return c.market == "Asian Handicap"; }), 0);
  // Three markets less the suspended one leave two, which shows that the others are not affected.
  EXPECT_EQ(caps.size(), 2u);
}

}  // namespace
