#pragma once
// Spends the provider's daily request budget where viewers look: the live list first, the
// in-play prices next, then the details of the matches viewers have selected or subscribed.
// Pure: time comes in as an argument, so tests run a whole day in milliseconds.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client.hpp"

namespace ds::upstream {

enum class Kind {
  Status,      // account and quota (free of charge at the provider)
  LiveList,    // fixtures?live=all: clock, score, status and events of every match in play
  LiveOdds,    // odds/live: in-play prices of every match in play
  DayList,     // fixtures?date=: the day's schedule, results and kick-offs
  Statistics,  // fixtures/statistics
  Events,      // fixtures/events (outside play; in play the live list carries them)
  Odds,        // odds?fixture=: pre-match prices of every bookmaker
  Lineups,     // fixtures/lineups
  H2H,         // fixtures/headtohead
  Form,        // fixtures?team=&last= of the home club
  FormAway,    // ... of the away club
  GoalTiming,  // teams/statistics of the home club
  GoalTimingAway,
};
const char* kind_name(Kind k);

struct Task {
  Kind kind;
  std::string match;  // empty for the lists
  bool operator==(const Task&) const = default;
};

struct Watched {
  std::string id;
  bool live = false;     // in play (or in a break of play)
  bool started = false;  // kicked off (live or over)
  int64_t kickoff_ms = 0;
};

struct Demand {
  // Some match is in play or kicks off soon: the live list and in-play prices are worth asking.
  bool live_window = true;
  std::vector<Watched> watched;  // most watched first
};

struct SchedulerOptions {
  long budget = 0;      // requests a day; 0: what the provider's header says
  long per_minute = 0;  // 0: what the provider's header says (10 until known)
};

class Scheduler {
 public:
  explicit Scheduler(SchedulerOptions o) : opts_(o) {}

  // The request to make now, or none; a returned request counts as spent at once.
  std::optional<Task> next(int64_t now_ms, const Demand& d);
  // What its answer said: quota headers, refusals and failures.
  void record(const Task& t, const Answer& a, int64_t now_ms);
  // The account's own count (from the status endpoint).
  void note_account(long used_today, long limit_day);

  long budget() const;                   // requests allowed today
  long spent() const { return spent_; }  // requests made today (as far as we know)
  long remaining() const;                // what may still be asked today
  std::optional<long> day_limit() const { return day_limit_; }
  // Time between two requests of a kind at the current rate (details: between two detail requests).
  int64_t interval(Kind k, const Demand& d, int64_t now_ms) const;
  int64_t blocked_until() const { return blocked_until_; }

  static constexpr int64_t kDay = 86400000;

 private:
  void roll_day(int64_t now_ms);
  bool due(Kind k, int64_t now_ms) const;
  std::optional<std::pair<Task, int64_t>> due_detail(const Demand& d, int64_t now_ms) const;  // with its freshness
  long minute_limit() const;
  Task issue(Task t, const Demand& d, int64_t now_ms, int64_t fresh = 0);

  SchedulerOptions opts_;
  int64_t day_ = -1;
  long spent_ = 0;
  std::optional<long> day_limit_, day_remaining_, minute_limit_;
  std::deque<int64_t> sent_;  // times of the requests of the last minute
  int64_t blocked_until_ = 0;
  std::map<Kind, int64_t> next_at_;  // when a list kind (details: the detail slot) is asked again
  std::map<Kind, int> fails_;        // failures in a row by kind
  std::string last_detail_match_;
  std::map<std::pair<std::string, Kind>, int64_t> next_due_;  // when a match's detail is asked again
  int key_rejections_ = 0;
};

}  // namespace ds::upstream
