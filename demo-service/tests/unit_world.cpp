// Rules of the simulated world: schedule, clock, scores, prices.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "world/pricing.hpp"
#include "world/views.hpp"
#include "world/world.hpp"

namespace w = ds::world;

namespace {

constexpr int64_t kT0 = 1'765'000'000'000;  // a fixed moment (December 2025)

int count_status(const w::World& world, const std::string& st) {
  int n = 0;
  // st is a std::string, so this compares text and not pointers, whatever string type status_of
  // returns. The bool adds 0 or 1.
  for (auto* m : world.all()) n += st == w::status_of(*m);
  return n;
}

TEST(World, SameSeedAndTimeGiveTheSameWorld) {
  w::World a(7, 120, kT0), b(7, 120, kT0), c(8, 120, kT0);
  ASSERT_EQ(a.all().size(), b.all().size());
  // Joining the dumps makes the comparison cover the order of the matches as well as their
  // content.
  std::string ja, jb, jc;
  for (auto* m : a.all()) ja += w::match_json(a, *m).dump() + w::odds_json(*m, true, false).dump();
  for (auto* m : b.all()) jb += w::match_json(b, *m).dump() + w::odds_json(*m, true, false).dump();
  for (auto* m : c.all()) jc += w::match_json(c, *m).dump();
  EXPECT_EQ(ja, jb);
  EXPECT_NE(ja.substr(0, 4000), jc.substr(0, 4000));
  // Advancing in small steps or one jump ends in the same state.
  for (int i = 1; i <= 30; ++i) a.advance(kT0 + i * 60'000);
  b.advance(kT0 + 30 * 60'000);
  for (auto* m : a.all()) {
    auto* n = b.find(m->id);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(w::match_json(a, *m).dump(), w::match_json(b, *n).dump());
    EXPECT_EQ(w::odds_history_json(*m, 100, true).dump(), w::odds_history_json(*n, 100, true).dump());
  }
}

TEST(World, EveryClubHasItsOwnName) {
  // Two clubs of one name would read as one club playing two matches at once.
  for (uint64_t seed : {7u, 8u}) {
    w::World world(seed, 120, kT0);
    std::set<std::string> zh, en;
    for (const auto& t : world.roster().teams) {
      // insert().second is false when the name is already in the set, which pinpoints the
      // duplicate in the failure message.
      EXPECT_TRUE(zh.insert(t.name_zh).second) << t.name_zh;
      EXPECT_TRUE(en.insert(t.name_en).second) << t.name_en;
    }
    EXPECT_EQ(zh.size(), world.roster().teams.size());
  }
}

TEST(World, ScheduleAlwaysHasEveryPhase) {
  w::World world(11, 160, kT0);
  bool saw_paused = false;
  for (int step = 0; step < 8; ++step) {
    // Samples eight moments 37 minutes apart, from 0 to 259 minutes after the start, so the
    // schedule has to be refilled as matches end.
    world.advance(kT0 + step * 37 * 60'000);
    EXPECT_GT(count_status(world, "NS"), 20) << step;
    EXPECT_GT(count_status(world, "IN_PLAY"), 3) << step;
    EXPECT_GT(count_status(world, "FINISHED"), 10) << step;
    // Half-time is short, so one sample with a paused match is enough, whereas the other statuses
    // must be present in each sample.
    saw_paused |= count_status(world, "PAUSED") > 0;
  }
  EXPECT_TRUE(saw_paused);
  // A club never plays two matches within two hours of each other.
  std::map<int, std::vector<int64_t>> kicks;
  for (auto* m : world.all()) {
    // A match counts for both clubs, so home and away kick-offs end up in one list per club.
    kicks[m->home].push_back(m->kickoff);
    kicks[m->away].push_back(m->kickoff);
    EXPECT_NE(m->home, m->away);
  }
  for (auto& [team, ks] : kicks) {
    // Once sorted, checking neighbours covers all pairs of kick-offs. The loop starts at 1, so a
    // club with a single match has nothing to compare.
    std::sort(ks.begin(), ks.end());
    for (size_t i = 1; i < ks.size(); ++i) EXPECT_GE(ks[i] - ks[i - 1], 120 * 60'000) << team;
  }
}

TEST(World, ScoresAgreeWithEventsAndTotalsLookLikeFootball) {
  w::World world(5, 400, kT0);
  int finished = 0, goals = 0, corners = 0, vars = 0, lottery = 0;
  for (auto* m : world.all()) {
    if (w::status_of(*m) != std::string("FINISHED")) continue;
    ++finished;
    // Rebuilds the score from the events alone. An own goal is added to e.side, so side names the
    // team that benefits, and a VAR event takes one goal back: GOAL, VAR, GOAL for side 0 gives 1.
    int side_goals[2] = {0, 0};
    for (const auto& e : m->events) {
      if (e.type == "GOAL" || e.type == "OWN_GOAL") side_goals[e.side]++;
      if (e.type == "VAR") {
        side_goals[e.side]--;
        ++vars;
      }
      EXPECT_GE(e.minute, 1);
      // Minutes stop at 90, so stoppage time is not numbered 91 and up.
      EXPECT_LE(e.minute, 90);
    }
    EXPECT_EQ(side_goals[0], m->gh) << m->id;
    EXPECT_EQ(side_goals[1], m->ga) << m->id;
    EXPECT_GE(m->hth, 0);
    goals += m->gh + m->ga;
    corners += m->st[0].corners + m->st[1].corners;
    // A match offered in both lotteries still counts once, because the || yields a single bool.
    lottery += !m->jingcai.empty() || m->beidan;
    // score_text returns JSON as a string, so it has to be parsed before its fields can be
    // compared.
    auto score = w::json::parse(w::score_text(*m));
    EXPECT_EQ(score["fulltime"]["home"], m->gh);
    EXPECT_EQ(score["halftime"]["away"], m->hta);
  }
  // Makes the averages meaningful and keeps the divisions below away from zero.
  ASSERT_GT(finished, 60);
  double g = double(goals) / finished, c = double(corners) / finished;
  EXPECT_GT(g, 1.9);
  EXPECT_LT(g, 3.8);
  EXPECT_GT(c, 6.5);
  EXPECT_LT(c, 14.0);
  EXPECT_GT(lottery, finished / 4);
  (void)vars;
}

TEST(World, ClockRunsThroughHalvesAndHalfTime) {
  w::World world(3, 160, kT0);
  // Needs a match that has not begun and will be played normally; a postponed or unconfirmed one
  // need not go through the usual phases.
  const w::Match* pick = nullptr;
  for (auto* m : world.all())
    if (w::status_of(*m) == std::string("NS") && !m->postponed && !m->unconfirmed && m->start > kT0) {
      pick = m;
      break;
    }
  ASSERT_NE(pick, nullptr);
  // The id is kept and the match looked up again after each advance, so the loop does not depend
  // on the old pointer staying valid.
  std::string id = pick->id;
  std::vector<std::string> seen;
  int last_elapsed = 0;
  // One-minute steps from a minute before the start to 129 minutes after it, enough for both
  // halves and the break without stepping over a phase.
  for (int64_t t = pick->start - 60'000; t < pick->start + 130 * 60'000; t += 60'000) {
    world.advance(t);
    auto j = w::match_json(world, *world.find(id));
    std::string st = j["status"].get<std::string>() + "/" + (j["statusShort"].is_null() ? "" : j["statusShort"].get<std::string>());
    // Stores a status only when it differs from the last one, so seen becomes the list of
    // transitions compared at the end.
    if (seen.empty() || seen.back() != st) seen.push_back(st);
    if (!j["elapsed"].is_null()) {
      // elapsed may be null outside play, which is skipped; where it is given it must not run
      // backwards.
      EXPECT_GE(j["elapsed"].get<int>(), last_elapsed);
      last_elapsed = j["elapsed"];
    }
  }
  std::vector<std::string> want = {"NS/NS", "IN_PLAY/1H", "PAUSED/HT", "IN_PLAY/2H", "FINISHED/FT"};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(last_elapsed, 90);
}

// Finds the latest capture of one bookmaker in one market and returns the price of the given item.
// The result is 0 when there is none, and line is then left as it was. Capture times are compared
// as text, which works because the timestamps share one sortable format.
double price(const w::json& odds, const std::string& market, const std::string& bm, int item, double* line = nullptr) {
  for (const auto& mk : odds["markets"])
    if (mk["market"] == market) {
      const w::json* best = nullptr;
      for (const auto& b : mk["bookmakers"])
        if (b["bookmaker"] == bm && (!best || b["capturedAt"].get<std::string>() > (*best)["capturedAt"].get<std::string>()))
          best = &b;
      if (!best) return 0;
      if (line) *line = (*best)["handicapLine"].get<double>();
      // The odds field is itself JSON text holding an array, and each price in it is a string,
      // hence the second parse and the stod.
      auto items = w::json::parse((*best)["odds"].get<std::string>());
      return std::stod(items[static_cast<size_t>(item)]["odd"].get<std::string>());
    }
  return 0;
}

TEST(World, AGoalMovesThePricesTheRightWay) {
  w::World world(9, 160, kT0);
  int checked = 0;
  for (auto* m : world.all()) {
    // Leaves out the opening minutes and the closing phase, so that the match is still in play and
    // being priced two minutes after the forced goal.
    if (w::status_of(*m) != std::string("IN_PLAY") || m->minute > 70 || m->minute < 3) continue;
    if (std::abs(m->gh - m->ga) > 1) continue;  // a runaway favourite's price is already at the floor
    if (std::any_of(m->lags.begin(), m->lags.end(), [](const auto& l) { return l.bm == 3; }))
      continue;  // Pinnacle must keep pricing
    std::string id = m->id;
    auto before = w::odds_json(*m, true, false);
    double gl_before = 0, gl_after = 0;
    double home_before = price(before, "Match Winner", "Pinnacle", 0);
    // Called for the line alone; the returned price is not needed.
    price(before, "Goal Line", "Pinnacle", 0, &gl_before);
    ASSERT_TRUE(world.force_goal(id, 0));
    world.advance(world.now() + 2 * 60'000);
    auto after = w::odds_json(*world.find(id), true, false);
    double home_after = price(after, "Match Winner", "Pinnacle", 0);
    price(after, "Goal Line", "Pinnacle", 0, &gl_after);
    // A home goal makes a home win likelier, so its price falls, and it raises the expected total:
    // a goal line of 2.5 must reach at least 3.
    EXPECT_LT(home_after, home_before) << id;
    EXPECT_GE(gl_after, gl_before + 0.5) << id;
    if (++checked == 3) break;
  }
  // Fails if too few matches qualified, so the filters above cannot make the test pass without
  // checking anything.
  EXPECT_EQ(checked, 3);
}

// Prices do not jump at kick-off: the last pre-match and the first in-play capture of a book
// price the same match state.
TEST(World, PricesAreContinuousAcrossKickOff) {
  w::World world(21, 240, kT0);
  int checked = 0, smooth = 0;
  for (auto* m : world.all()) {
    if (w::status_of(*m) != std::string("FINISHED") || m->unconfirmed) continue;
    for (size_t b = 0; b < 8; ++b) {
      const auto& h = m->odds[b][w::MW].history;
      // The history is read in time order: pre is overwritten until the start and ends as the last
      // earlier snapshot, while live keeps the first one at or after it.
      const w::Snap *pre = nullptr, *live = nullptr;
      for (const auto& s : h) {
        if (s.at < m->start) pre = &s;
        else if (!live) live = &s;
      }
      // A first in-play capture more than three minutes late would also contain normal price
      // drift.
      if (!pre || !live || live->at > m->start + 3 * 60'000) continue;
      // Wider than its name: any event up to the live capture counts, red cards included, except
      // corners, yellow cards and substitutions.
      bool goal_before = std::any_of(m->events.begin(), m->events.end(),
                                     [&](const w::Event& e) {
                                       return e.at <= live->at && e.type != "CORNER" && e.type != "YELLOW_CARD" &&
                                              e.type != "SUBSTITUTION";
                                     });
      if (goal_before) continue;  // the state moved, the price may too
      ++checked;
      // Smooth means a change below 4 percent: 2.00 to 2.07 is 3.5 percent and counts, 2.00 to
      // 2.10 is 5 percent and does not.
      smooth += std::abs(live->price[0] / pre->price[0] - 1) < 0.04;
    }
  }
  ASSERT_GT(checked, 100);
  // Leaves room for a few outliers. With 101 checked the integer division gives 95, so at least 96
  // must be smooth.
  EXPECT_GT(smooth, checked * 95 / 100);
}

TEST(World, SteamMovesSeveralBooksWithinHalfAMinute) {
  w::World world(9, 160, kT0);
  const w::Match* pick = nullptr;
  for (auto* m : world.all())
    if (w::status_of(*m) == std::string("IN_PLAY") && m->phase == w::Phase::First && m->minute >= 5 && m->minute < 35 &&
        m->lags[0].bm < 0 && m->lags[1].bm < 0) {
      // Takes a match well inside the first half with both lag slots unused (bm below 0), since a
      // lagging book would not follow the move.
      pick = m;
      break;
    }
  ASSERT_NE(pick, nullptr);
  const std::string id = pick->id;
  std::vector<float> before;
  // Prices are copied out now because advancing the world replaces the live snapshots.
  for (size_t b = 0; b < 8; ++b) before.push_back(pick->odds[b][w::MW].live.price[0]);
  const int64_t t0 = world.now();
  ASSERT_TRUE(world.steam(id, 0));
  world.advance(t0 + 30'000);
  const w::Match& m = *world.find(id);
  int moved = 0;
  for (size_t b = 0; b < 8; ++b) {
    const auto& live = m.odds[b][w::MW].live;
    // Requires both a capture after t0 and a drop of more than 3 percent, so a price of 2.00 must
    // fall below 1.94. A fresh capture at nearly the same price does not count.
    if (live.at > t0 && live.price[0] < before[b] * 0.97) ++moved;
  }
  EXPECT_LT(m.odds[3][w::MW].live.price[0], before[3] * 0.97) << "the sharp book leads";
  EXPECT_GE(moved, 4);
  EXPECT_FALSE(world.steam("no-such-match", 0));
}

// After goals and red cards several books re-price within half a minute, not only the ones
// whose regular capture happens to fall there.
TEST(World, GoalsAndRedCardsSetOffSteam) {
  w::World world(5, 400, kT0);
  int events = 0, followers = 0;
  for (auto* m : world.all()) {
    if (w::status_of(*m) != std::string("FINISHED")) continue;
    for (const auto& e : m->events) {
      if (e.type != "GOAL" && e.type != "RED_CARD") continue;
      if (e.minute >= 88) continue;  // prices stop at the whistle
      ++events;
      // The break leaves only the snapshot loop, so a book counts at most once per event and one
      // event adds between 0 and 8. The average must then be at least four books.
      for (size_t b = 0; b < 8; ++b)
        for (const auto& s : m->odds[b][w::MW].history)
          if (s.at > e.at && s.at <= e.at + 30'000) {
            ++followers;
            break;
          }
    }
  }
  ASSERT_GT(events, 100);
  EXPECT_GE(double(followers) / events, 4.0);
}

// Stale books are rare and short: at any moment of play at most two books lag by minutes, and
// a lagging book's snapshot keeps its old capture time.
TEST(World, AtMostTwoBooksLagAtATime) {
  w::World world(13, 200, kT0);
  int samples = 0, lagging_seen = 0;
  for (int step = 0; step < 60; ++step) {
    const int64_t now = kT0 + step * 7 * 60'000;
    world.advance(now);
    for (auto* m : world.all()) {
      // Skips the start of each half, where an old capture may merely date from before kick-off or
      // from the break.
      bool settled = (m->phase == w::Phase::First && m->minute >= 8) || (m->phase == w::Phase::Second && m->minute >= 55);
      if (!settled) continue;
      ++samples;
      int stale = 0;
      // A book is stale when its live snapshot is more than five minutes old; the comparison adds
      // 0 or 1.
      for (size_t b = 0; b < 8; ++b) stale += m->odds[b][w::MW].live.at < now - 5 * 60'000;
      EXPECT_LE(stale, 2) << m->id << " minute " << m->minute;
      lagging_seen += stale > 0;
    }
  }
  ASSERT_GT(samples, 200);
  EXPECT_GT(lagging_seen, 0);
  // Lagging has to occur, but in fewer than a fifth of the samples, so the feature can neither
  // vanish nor become the norm.
  EXPECT_LT(lagging_seen, samples / 5);
}

TEST(Pricing, MainLinesSitNearEvenMoneyWithTheBookmakersMargin) {
  struct Case {
    double lh, la;
    int gh, ga;
  } cases[] = {{1.5, 1.1, 0, 0}, {2.6, 0.6, 0, 0}, {0.5, 0.4, 1, 0}, {1.2, 1.9, 0, 2}};
  for (const auto& c : cases) {
    w::PriceState s;
    s.lam_home = c.lh;
    s.lam_away = c.la;
    s.goals_home = c.gh;
    s.goals_away = c.ga;
    // Rows without goals are priced as pre-match, the others as in play.
    s.in_play = c.gh + c.ga > 0;
    auto f = w::fair_prices(s);
    for (int mk : {w::AH, w::GL}) {
      ASSERT_TRUE(f[mk].offered);
      // The inverse of a probability is its fair price: 0.55 and 0.45 give 1.82 and 2.22, a gap of
      // 0.40 that still passes.
      double oa = 1 / f[mk].p[0], ob = 1 / f[mk].p[1];
      EXPECT_LT(std::abs(oa - ob), 0.6) << mk << " " << c.lh;
      // A line such as 2.25 times 4 is the whole number 9, while 2.3 would give 9.2 and fail.
      EXPECT_DOUBLE_EQ(f[mk].line * 4, std::round(f[mk].line * 4));  // quarter steps
      double margin = 0.05;
      // The inverse prices must add up to one plus the margin. Two prices of 1.905 give about
      // 0.525 each, 1.05 together; the tolerance absorbs price rounding.
      double book = 1 / w::price_of(f[mk].p[0], margin) + 1 / w::price_of(f[mk].p[1], margin);
      EXPECT_NEAR(book, 1.05, 0.01);
    }
    // The line counts goals already scored, so at 0-2 it cannot be below 2.5.
    EXPECT_GE(f[w::GL].line, c.gh + c.ga + 0.5);
    EXPECT_NEAR(f[w::MW].p[0] + f[w::MW].p[1] + f[w::MW].p[2], 1.0, 1e-9);
  }
  // A stronger home side gives goals: negative line.
  w::PriceState strong;
  strong.lam_home = 2.6;
  strong.lam_away = 0.6;
  EXPECT_LT(w::fair_prices(strong)[w::AH].line, -0.75);
}

TEST(Pricing, OutcomeTextsUseSignedShortLines) {
  // The handicap is given from the home side's view and the away text mirrors its sign. Zero
  // carries no sign, and whole lines lose their decimals.
  EXPECT_EQ(w::outcome_values(w::AH, -0.25), (std::vector<std::string>{"Home -0.25", "Away +0.25"}));
  EXPECT_EQ(w::outcome_values(w::AH, 0), (std::vector<std::string>{"Home 0", "Away 0"}));
  EXPECT_EQ(w::outcome_values(w::GL, 2.5), (std::vector<std::string>{"Over 2.5", "Under 2.5"}));
  EXPECT_EQ(w::outcome_values(w::GL, 3), (std::vector<std::string>{"Over 3", "Under 3"}));
  EXPECT_EQ(w::outcome_values(w::MW, 0), (std::vector<std::string>{"Home", "Draw", "Away"}));
}

TEST(World, SnapshotsFollowTheMatch) {
  w::World world(4, 200, kT0);
  int finished = 0, waiting = 0;
  for (auto* m : world.all()) {
    std::string st = w::status_of(*m);
    auto ht = w::ht_snapshot_json(*m);
    if (st == "FINISHED") {
      ++finished;
      EXPECT_TRUE(ht["reason"].is_null());
      ASSERT_FALSE(ht["markets"].empty());
      EXPECT_EQ(ht["markets"][0]["bookmakers"][0]["htSource"], "pre_ht_last_tick");
      auto open = w::opening_snapshot_json(*m);
      ASSERT_FALSE(open["markets"].empty());
      // Opening prices must have been captured strictly before kick-off. This is a text
      // comparison, so both times need the same format.
      for (const auto& b : open["markets"][0]["bookmakers"])
        EXPECT_LT(b["capturedAt"].get<std::string>(), w::iso_time(m->kickoff, false));
      auto hist = w::odds_history_json(*m, 100, true);
      // Starts empty, which sorts before any timestamp, so the first point passes. The points must
      // be in time order across the markets together, not just within one.
      std::string prev;
      for (const auto& p : hist["points"]) {
        std::string mk = p["market"];
        EXPECT_TRUE(mk == "Match Winner" || mk == "Asian Handicap" || mk == "Goal Line" || mk == "Over/Under") << mk;
        EXPECT_GE(p["capturedAt"].get<std::string>(), prev);
        prev = p["capturedAt"];
      }
    } else if (st == "NS") {
      ++waiting;
      EXPECT_EQ(ht["reason"], "not_paused_yet");
      EXPECT_TRUE(ht["markets"].empty());
      EXPECT_TRUE(w::live_stats_json(world, *m).is_null());
    } else if (st == "PAUSED") {
      EXPECT_EQ(ht["markets"][0]["bookmakers"][0]["htSource"], "current_snapshot");
    }
  }
  // Without these counts the loop could pass simply because no match had the status being checked.
  EXPECT_GT(finished, 5);
  EXPECT_GT(waiting, 5);
}

}  // namespace
