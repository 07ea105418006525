// The request budget under fake time: never exceeded, the live list first, watched matches
// before the rest, back-off after failures, the provider's limits honoured.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "upstream/scheduler.hpp"

namespace {

using ds::upstream::Answer;
using ds::upstream::Demand;
using ds::upstream::Kind;
using ds::upstream::Outcome;
using ds::upstream::Scheduler;
using ds::upstream::SchedulerOptions;
using ds::upstream::Task;
using ds::upstream::Watched;

constexpr int64_t kSec = 1000, kMin = 60 * kSec, kHour = 60 * kMin;
constexpr int64_t kMidnight = 1767225600000;  // 2026-01-01T00:00:00Z

Answer ok(long day_limit, long remaining) {
  Answer a;
  a.outcome = Outcome::Ok;
  a.day_limit = day_limit;
  a.day_remaining = remaining;
  return a;
}

Demand busy_day() {
  Demand d;
  d.live_window = true;
  d.watched = {{"1", true, true, 0}, {"2", false, false, 0}};
  return d;
}

// Runs the scheduler second by second, answering every request as a provider with this limit.
struct Spent {
  std::map<Kind, int> count;
  std::map<Kind, std::vector<int64_t>> at;
  std::vector<Task> order;
  long paid = 0;
};

Spent run(Scheduler& s, const Demand& d, int64_t from, int64_t to, long provider_limit, long used_before = 0) {
  Spent r;
  long used = used_before;
  for (int64_t t = from; t < to; t += kSec) {
    while (auto task = s.next(t, d)) {
      r.count[task->kind]++;
      r.at[task->kind].push_back(t);
      r.order.push_back(*task);
      if (task->kind != Kind::Status) {
        ++used;
        ++r.paid;
      }
      s.record(*task, ok(provider_limit, std::max(0L, provider_limit - used)), t);
    }
  }
  return r;
}

TEST(UpstreamScheduler, ADayNeverSpendsMoreThanTheBudget) {
  struct Case {
    long plan;    // the provider's daily limit
    long budget;  // --upstream-budget (0: the plan's)
    long used;    // spent before the service started
  };
  for (Case c : {Case{100, 0, 0}, Case{7500, 0, 0}, Case{7500, 1000, 0}, Case{100, 0, 60}, Case{7500, 0, 7400}}) {
    SCOPED_TRACE(testing::Message() << "plan " << c.plan << " budget " << c.budget << " used " << c.used);
    Scheduler s(SchedulerOptions{c.budget, 0});
    if (c.used) s.note_account(c.used, c.plan);
    Spent r = run(s, busy_day(), kMidnight, kMidnight + 24 * kHour, c.plan, c.used);
    long allowed = (c.budget ? std::min(c.budget, c.plan) : c.plan) - c.used;
    EXPECT_LE(r.paid, allowed);
    // ... and most of it is spent (a budget left unused is freshness thrown away).
    EXPECT_GE(r.paid, allowed * 8 / 10);
    EXPECT_GT(r.count[Kind::LiveList], r.count[Kind::LiveOdds]);
    EXPECT_GT(r.count[Kind::LiveOdds], 0);
  }
}

TEST(UpstreamScheduler, TheLiveListComesFirstAndIsSpreadOverTheDay) {
  Scheduler s(SchedulerOptions{7500, 0});
  Spent r = run(s, busy_day(), kMidnight, kMidnight + 24 * kHour, 7500);
  ASSERT_GE(r.order.size(), 3u);
  EXPECT_EQ(r.order[0].kind, Kind::Status);
  EXPECT_EQ(r.order[1].kind, Kind::LiveList);
  EXPECT_EQ(r.order[2].kind, Kind::LiveOdds);
  // 7,500 a day with nearly half for the live list: about every 25 s, never a long gap.
  const auto& at = r.at[Kind::LiveList];
  int64_t worst = 0;
  for (size_t i = 1; i < at.size(); ++i) worst = std::max(worst, at[i] - at[i - 1]);
  EXPECT_LE(worst, 40 * kSec);
  EXPECT_GE(worst, 15 * kSec);  // never more often than the provider refreshes it
  // The free plan's 100 spread over the day: the live list at most every 15 minutes early on.
  Scheduler free_plan(SchedulerOptions{0, 0});
  Spent f = run(free_plan, busy_day(), kMidnight, kMidnight + 2 * kHour, 100);
  EXPECT_GE(f.count[Kind::LiveList], 4);
  EXPECT_LE(f.paid, 100 * 2 / 24 + 3);
}

TEST(UpstreamScheduler, WatchedMatchesGetTheirDetailsMostWatchedFirst) {
  Scheduler s(SchedulerOptions{7500, 0});
  Demand d;
  d.live_window = true;
  d.watched = {{"777", true, true, 0}, {"555", false, false, 0}};
  Spent r = run(s, d, kMidnight, kMidnight + 40 * kMin, 7500);
  std::vector<std::string> detail_matches;
  std::set<Kind> kinds_777, kinds_555;
  for (const auto& t : r.order) {
    if (t.match.empty()) continue;
    detail_matches.push_back(t.match);
    (t.match == "777" ? kinds_777 : kinds_555).insert(t.kind);
  }
  ASSERT_FALSE(detail_matches.empty());
  EXPECT_EQ(detail_matches.front(), "777");
  // The match in play: statistics again and again; its events come with the live list.
  EXPECT_TRUE(kinds_777.count(Kind::Statistics));
  EXPECT_FALSE(kinds_777.count(Kind::Events));
  EXPECT_FALSE(kinds_555.count(Kind::Statistics));  // not kicked off: no statistics yet
  EXPECT_TRUE(kinds_555.count(Kind::Odds));
  // Every detail of the match in play once (statistics asked every minute do not starve its
  // lineups, odds or form), then its statistics again and again.
  EXPECT_EQ(kinds_777, (std::set<Kind>{Kind::Statistics, Kind::Odds, Kind::Lineups, Kind::H2H, Kind::Form,
                                       Kind::FormAway, Kind::GoalTiming, Kind::GoalTimingAway}));
  int stats_777 = 0;
  for (const auto& t : r.order) stats_777 += t.match == "777" && t.kind == Kind::Statistics;
  EXPECT_GE(stats_777, 8);  // every other detail request, about one a minute
  // Nothing for a match nobody watches.
  for (const auto& t : r.order) EXPECT_TRUE(t.match.empty() || t.match == "777" || t.match == "555");
}

TEST(UpstreamScheduler, NoLiveListOutsideTheLiveWindow) {
  Scheduler s(SchedulerOptions{7500, 0});
  Demand quiet;
  quiet.live_window = false;
  Spent r = run(s, quiet, kMidnight, kMidnight + 2 * kHour, 7500);
  EXPECT_EQ(r.count[Kind::LiveList], 0);
  EXPECT_EQ(r.count[Kind::LiveOdds], 0);
  EXPECT_GE(r.count[Kind::DayList], 2);
}

TEST(UpstreamScheduler, FailuresBackOffAndTheProviderLimitsAreHonoured) {
  struct Case {
    const char* name;
    Outcome outcome;
    long retry_after_s;
    int64_t quiet_at_least;  // nothing at all is asked for this long after the answer
  };
  const Case cases[] = {
      {"429", Outcome::RateLimited, 30, 30 * kSec},         {"429 without Retry-After", Outcome::RateLimited, 0, kMin},
      {"quota spent", Outcome::QuotaSpent, 0, 12 * kHour},  // until midnight UTC (asked at noon)
      {"key rejected", Outcome::RejectedKey, 0, 10 * kMin}, {"unreachable", Outcome::Unreachable, 0, 5 * kSec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler s(SchedulerOptions{7500, 0});
    Demand d = busy_day();
    int64_t t0 = kMidnight + 12 * kHour;
    auto first = s.next(t0, d);
    ASSERT_TRUE(first);
    Answer a;
    a.outcome = c.outcome;
    a.retry_after_s = c.retry_after_s;
    s.record(*first, a, t0);
    int64_t next_at = 0;
    for (int64_t t = t0 + kSec; t < t0 + 13 * kHour && !next_at; t += kSec)
      if (s.next(t, d)) next_at = t;
    ASSERT_GT(next_at, 0);
    EXPECT_GE(next_at - t0, c.quiet_at_least);
  }
}

TEST(UpstreamScheduler, RepeatedFailuresOfOneKindWaitLongerEachTime) {
  Scheduler s(SchedulerOptions{7500, 0});
  Demand d;
  d.live_window = false;  // only the day list is asked
  Answer broken;
  broken.outcome = Outcome::Malformed;
  std::vector<int64_t> asked;
  for (int64_t t = kMidnight; t < kMidnight + 20 * kMin; t += kSec)
    if (auto task = s.next(t, d)) {
      if (task->kind != Kind::DayList) {
        s.record(*task, ok(7500, 7000), t);
        continue;
      }
      asked.push_back(t);
      s.record(*task, broken, t);
    }
  // 5 s, 10 s, 20 s ... doubling up to five minutes.
  ASSERT_GE(asked.size(), 8u);
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_EQ(asked[i] - asked[i - 1], std::min<int64_t>(5 * kMin, (5 * kSec) << (i - 1))) << i;
  // A good answer ends the back-off: the normal interval again.
  Scheduler t(SchedulerOptions{7500, 0});
  EXPECT_EQ(t.interval(Kind::DayList, d, kMidnight), 10 * kMin);
}

TEST(UpstreamScheduler, ThePerMinuteLimitAndTheRemainingHeaderStopIt) {
  Scheduler s(SchedulerOptions{0, 3});  // three a minute
  Demand d = busy_day();
  int in_first_minute = 0;
  for (int64_t t = kMidnight; t < kMidnight + kMin; t += 100)
    while (auto task = s.next(t, d)) {
      ++in_first_minute;
      s.record(*task, ok(7500, 7000), t);
    }
  EXPECT_EQ(in_first_minute, 3);
  // The provider says nothing is left today: nothing more until midnight, whatever our count.
  Scheduler r(SchedulerOptions{0, 0});
  auto task = r.next(kMidnight + kHour, d);
  ASSERT_TRUE(task);
  r.record(*task, ok(7500, 0), kMidnight + kHour);
  long paid = 0;
  for (int64_t t = kMidnight + kHour + kSec; t < kMidnight + 24 * kHour; t += kSec)
    while (auto more = r.next(t, d)) {
      paid += more->kind != Kind::Status;
      r.record(*more, ok(7500, 0), t);
    }
  EXPECT_EQ(paid, 0);
  EXPECT_EQ(r.remaining(), 0);
  // The next day the count starts again.
  EXPECT_TRUE(r.next(kMidnight + 24 * kHour + kSec, d));
}

}  // namespace

namespace {

// A plan without a feature answers every request for it with a refusal: asking again soon would
// spend the day's budget on refusals.
TEST(UpstreamScheduler, WhatThePlanRefusesIsAskedRarelyAndTheRestGoesOn) {
  Scheduler s(SchedulerOptions{7500, 0});
  Demand d = busy_day();
  Answer refused;
  refused.outcome = Outcome::Refused;
  std::map<Kind, int> asked;
  std::map<std::pair<std::string, Kind>, int> details;
  for (int64_t t = kMidnight; t < kMidnight + 30 * kMin; t += kSec)
    while (auto task = s.next(t, d)) {
      asked[task->kind]++;
      if (!task->match.empty()) details[{task->match, task->kind}]++;
      bool plan_lacks = task->kind == Kind::LiveOdds || task->kind == Kind::Lineups;
      s.record(*task, plan_lacks ? refused : ok(7500, 7000), t);
    }
  EXPECT_EQ(asked[Kind::LiveOdds], 1);
  EXPECT_EQ((details[{"1", Kind::Lineups}]), 1);
  EXPECT_GE(asked[Kind::LiveList], 40);     // the live list every ~25 s all the same
  EXPECT_GE(asked[Kind::Statistics], 10);  // and the other details
}

}  // namespace
