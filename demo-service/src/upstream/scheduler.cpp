#include "scheduler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ds::upstream {

namespace {

constexpr int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute;

// The provider refreshes the live list every 15 s and in-play odds every 5 to 60 s: asking
// more often buys nothing.
int64_t floor_of(Kind k) {
  switch (k) {
    case Kind::LiveList:
      return 15 * kSecond;
    case Kind::LiveOdds:
      return 10 * kSecond;
    case Kind::DayList:
      return 10 * kMinute;
    case Kind::Status:
      return 10 * kMinute;
    default:
      return 5 * kSecond;  // between two detail requests
  }
}

// How old a detail may get before it is asked again.
int64_t freshness(Kind k, const Watched& w) {
  switch (k) {
    case Kind::Statistics:
      return w.live ? kMinute : 6 * kHour;
    case Kind::Events:
      return 6 * kHour;
    case Kind::Odds:
      return w.started ? 24 * kHour : kHour;
    case Kind::Lineups:
      return w.started ? 6 * kHour : 15 * kMinute;
    default:
      return 24 * kHour;  // head-to-head, form, goal timing
  }
}

bool applies(Kind k, const Watched& w) {
  switch (k) {
    case Kind::Statistics:
      return w.started;
    case Kind::Events:
      return w.started && !w.live;  // in play the live list carries them
    default:
      return true;
  }
}

// The final events of a match just over come first (in play the live list carries them).
constexpr Kind kDetailOrder[] = {Kind::Events, Kind::Statistics, Kind::Odds,       Kind::Lineups,       Kind::H2H,
                                 Kind::Form,   Kind::FormAway,   Kind::GoalTiming, Kind::GoalTimingAway};

double share(Kind k, bool live_window) {
  if (live_window) {
    switch (k) {
      case Kind::LiveList:
        return 0.45;
      case Kind::LiveOdds:
        return 0.30;
      case Kind::DayList:
        return 0.05;
      default:
        return 0.20;
    }
  }
  switch (k) {
    case Kind::DayList:
      return 0.30;
    case Kind::LiveList:
    case Kind::LiveOdds:
      return 0;
    default:
      return 0.70;
  }
}

bool is_detail(Kind k) { return k != Kind::Status && k != Kind::LiveList && k != Kind::LiveOdds && k != Kind::DayList; }

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Status:
      return "status";
    case Kind::LiveList:
      return "live list";
    case Kind::LiveOdds:
      return "in-play odds";
    case Kind::DayList:
      return "day list";
    case Kind::Statistics:
      return "statistics";
    case Kind::Events:
      return "events";
    case Kind::Odds:
      return "odds";
    case Kind::Lineups:
      return "lineups";
    case Kind::H2H:
      return "head-to-head";
    case Kind::Form:
      return "form (home)";
    case Kind::FormAway:
      return "form (away)";
    case Kind::GoalTiming:
      return "goal timing (home)";
    case Kind::GoalTimingAway:
      return "goal timing (away)";
  }
  return "?";
}

void Scheduler::roll_day(int64_t now_ms) {
  int64_t day = now_ms / kDay;
  if (day == day_) return;
  day_ = day;
  spent_ = 0;
  day_remaining_.reset();  // the provider's count starts again at midnight UTC
  next_due_.clear();
}

long Scheduler::budget() const {
  if (opts_.budget > 0) return day_limit_ ? std::min(opts_.budget, *day_limit_) : opts_.budget;
  return day_limit_.value_or(100);  // the smallest plan until the provider says
}

long Scheduler::remaining() const {
  long r = budget() - spent_;
  if (day_remaining_) r = std::min(r, *day_remaining_);
  return std::max(0L, r);
}

long Scheduler::minute_limit() const {
  if (opts_.per_minute > 0) return minute_limit_ ? std::min(opts_.per_minute, *minute_limit_) : opts_.per_minute;
  return minute_limit_.value_or(10);
}

int64_t Scheduler::interval(Kind k, const Demand& d, int64_t now_ms) const {
  if (k == Kind::Status) return floor_of(k);  // free: every ten minutes whatever is left
  double s = share(k, d.live_window);
  if (s <= 0) return kDay;
  int64_t left = std::max<int64_t>(kMinute, (now_ms / kDay + 1) * kDay - now_ms);
  double rate = static_cast<double>(remaining()) / static_cast<double>(left);  // requests per ms
  if (rate <= 0) return kDay;
  auto iv = static_cast<int64_t>(std::ceil(1.0 / (rate * s)));
  return std::max(floor_of(k), iv);
}

bool Scheduler::due(Kind k, int64_t now_ms) const {
  auto n = next_at_.find(k);
  return n == next_at_.end() || now_ms >= n->second;
}

std::optional<std::pair<Task, int64_t>> Scheduler::due_detail(const Demand& d, int64_t now_ms) const {
  // Most watched first, but not the same match twice in a row while another one waits. Within a
  // match the detail waiting longest goes first (one never asked before all), so statistics
  // asked every minute in play do not starve its lineups or odds.
  std::optional<std::pair<Task, int64_t>> repeat;
  for (const auto& w : d.watched) {
    std::optional<std::pair<Task, int64_t>> pick;
    int64_t pick_due = 0;
    for (Kind k : kDetailOrder) {
      if (!applies(k, w)) continue;
      auto f = next_due_.find({w.id, k});
      int64_t due_at = f == next_due_.end() ? std::numeric_limits<int64_t>::min() : f->second;
      if (now_ms < due_at) continue;
      if (!pick || due_at < pick_due) {
        pick = std::pair{Task{k, w.id}, freshness(k, w)};
        pick_due = due_at;
      }
    }
    if (!pick) continue;
    if (w.id != last_detail_match_) return pick;
    if (!repeat) repeat = pick;
  }
  return repeat;
}

Task Scheduler::issue(Task t, const Demand& d, int64_t now_ms, int64_t fresh) {
  sent_.push_back(now_ms);
  if (t.kind != Kind::Status) ++spent_;
  Kind slot = is_detail(t.kind) ? Kind::Statistics : t.kind;  // one slot for all details
  next_at_[slot] = now_ms + interval(slot, d, now_ms);
  if (is_detail(t.kind)) {
    next_due_[{t.match, t.kind}] = now_ms + fresh;
    last_detail_match_ = t.match;
  }
  return t;
}

std::optional<Task> Scheduler::next(int64_t now_ms, const Demand& d) {
  roll_day(now_ms);
  if (now_ms < blocked_until_) return std::nullopt;
  while (!sent_.empty() && sent_.front() <= now_ms - kMinute) sent_.pop_front();
  if (static_cast<long>(sent_.size()) >= minute_limit()) return std::nullopt;
  // The account's count first (it costs nothing), then again every ten minutes.
  if (due(Kind::Status, now_ms)) return issue({Kind::Status, {}}, d, now_ms);
  if (remaining() <= 0) return std::nullopt;
  if (d.live_window && due(Kind::LiveList, now_ms)) return issue({Kind::LiveList, {}}, d, now_ms);
  if (d.live_window && due(Kind::LiveOdds, now_ms)) return issue({Kind::LiveOdds, {}}, d, now_ms);
  if (due(Kind::DayList, now_ms)) return issue({Kind::DayList, {}}, d, now_ms);
  // One detail slot shared by all watched matches.
  if (due(Kind::Statistics, now_ms))
    if (auto t = due_detail(d, now_ms)) return issue(t->first, d, now_ms, t->second);
  return std::nullopt;
}

void Scheduler::note_account(long used_today, long limit_day) {
  if (limit_day > 0) day_limit_ = limit_day;
  spent_ = std::max(spent_, used_today);
}

void Scheduler::record(const Task& t, const Answer& a, int64_t now_ms) {
  roll_day(now_ms);
  if (a.day_limit && *a.day_limit > 0) day_limit_ = a.day_limit;
  if (a.day_remaining) day_remaining_ = a.day_remaining;
  if (a.minute_limit && *a.minute_limit > 0) minute_limit_ = a.minute_limit;
  if (a.minute_remaining && *a.minute_remaining == 0)
    blocked_until_ = std::max(blocked_until_, now_ms + kMinute);  // the per-minute window is used up
  int& fails = fails_[t.kind];
  switch (a.outcome) {
    case Outcome::Ok:
      fails = 0;
      key_rejections_ = 0;
      return;
    case Outcome::RateLimited:
      blocked_until_ = std::max(blocked_until_, now_ms + std::max<int64_t>(kMinute, a.retry_after_s * kSecond));
      return;
    case Outcome::QuotaSpent:
      day_remaining_ = 0;
      blocked_until_ = std::max(blocked_until_, (now_ms / kDay + 1) * kDay);  // the count starts again at midnight UTC
      return;
    case Outcome::RejectedKey: {
      // Nothing works until the key does: ask rarely (10 min, doubling up to 2 h).
      ++key_rejections_;
      int64_t wait = std::min<int64_t>(2 * kHour, 10 * kMinute << std::min(key_rejections_ - 1, 4));
      blocked_until_ = std::max(blocked_until_, now_ms + wait);
      return;
    }
    case Outcome::Refused: {
      // The plan does not give it (or the request was refused as such): asked again after an
      // hour, doubling up to a day, so refusals do not eat the budget; other details go on.
      ++fails;
      int64_t wait = std::min<int64_t>(24 * kHour, kHour << std::min(fails - 1, 5));
      if (is_detail(t.kind) && !t.match.empty())
        next_due_[{t.match, t.kind}] = now_ms + wait;
      else
        next_at_[t.kind] = now_ms + wait;
      return;
    }
    case Outcome::Unreachable:
    case Outcome::HttpError:
    case Outcome::Malformed: {
      // Asked again after a back-off that doubles (5 s up to 5 min), sooner than its interval
      // when that is long, so a passing fault costs little freshness.
      ++fails;
      int64_t wait = std::min<int64_t>(5 * kMinute, (5 * kSecond) << std::min(fails - 1, 10));
      next_at_[is_detail(t.kind) ? Kind::Statistics : t.kind] = now_ms + wait;
      // A detail that failed is asked again after its back-off, not after its freshness.
      if (is_detail(t.kind) && !t.match.empty()) next_due_[{t.match, t.kind}] = now_ms + wait;
      if (a.outcome == Outcome::Unreachable)  // the provider as a whole is away
        blocked_until_ = std::max(blocked_until_, now_ms + std::min(wait, kMinute));
      return;
    }
  }
}

}  // namespace ds::upstream
