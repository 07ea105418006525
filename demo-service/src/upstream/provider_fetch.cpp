// The gateway's fetch thread: what is due, the request for it, and the answer into the inbox.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "gateway_detail.hpp"
#include "provider.hpp"
#include "status_table.hpp"

namespace ds::upstream {

using detail::kMin;

namespace {

std::string day_text(int64_t ms) { return detail::time_text(ms, "%Y-%m-%d", false); }

}  // namespace

// Calls fetch_once back to back while it finds work and pauses up to half a second when it finds
// none. The pause waits on cv_ with stop_ as its condition, so a notify after stop_ is set ends it
// early; after a request, stop_ is checked before the next one.
void Gateway::run() {
  while (true) {
    if (!fetch_once()) {
      std::unique_lock lk(mu_);
      if (cv_.wait_for(lk, std::chrono::milliseconds(500), [this] { return stop_; })) return;
    }
    std::lock_guard lk(mu_);
    if (stop_) return;
  }
}

std::string Gateway::path_for(const Task& t, const std::map<std::string, Ref>& refs) {
  auto it = refs.find(t.match);
  Ref r = it == refs.end() ? Ref{} : it->second;
  std::string leagues;
  // Ids are joined with dashes: 39 and 140 give "39-140". No configured leagues leaves the text
  // empty, which the live list turns into "all".
  for (int l : opts_.leagues) leagues += (leagues.empty() ? "" : "-") + std::to_string(l);
  switch (t.kind) {
    case Kind::Status:
      return "/status";
    case Kind::LiveList:
      return "/fixtures?live=" + (leagues.empty() ? std::string("all") : leagues);
    case Kind::LiveOdds:
      // With several leagues the prices of all are asked for; apply_captures drops those of
      // matches not held.
      return opts_.leagues.size() == 1 ? "/odds/live?league=" + leagues : std::string("/odds/live");
    case Kind::DayList: {
      // Today and tomorrow (UTC) by turns: the rolling window of kick-offs.
      bool tomorrow = day_toggle_;
      // Flipped when the path is built, not when an answer arrives, so a failed request for one
      // day is followed by one for the other.
      day_toggle_ = !day_toggle_;
      return "/fixtures?date=" + day_text(wall() + (tomorrow ? 24 * 60 * kMin : 0));
    }
    case Kind::Statistics:
      return "/fixtures/statistics?fixture=" + t.match;
    case Kind::Events:
      return "/fixtures?id=" + t.match;
    case Kind::Odds:
      return "/odds?fixture=" + t.match;
    case Kind::Lineups:
      return "/fixtures/lineups?fixture=" + t.match;
    case Kind::H2H:
      return "/fixtures/headtohead?h2h=" + std::to_string(r.home) + "-" + std::to_string(r.away) + "&last=10";
    case Kind::Form:
      return "/fixtures?team=" + std::to_string(r.home) + "&last=10";
    case Kind::FormAway:
      return "/fixtures?team=" + std::to_string(r.away) + "&last=10";
    case Kind::GoalTiming:
    case Kind::GoalTimingAway:
      // An empty path makes fetch_once record a refusal without a request, and the scheduler puts
      // this detail off for an hour or more.
      if (!r.season || !r.league) return {};
      return "/teams/statistics?league=" + std::to_string(r.league) + "&season=" + std::to_string(r.season) +
             "&team=" + std::to_string(t.kind == Kind::GoalTiming ? r.home : r.away);
  }
  return {};
}

bool Gateway::fetch_once() {
  if (no_key_) return false;  // nothing to ask with
  Demand d;
  std::map<std::string, Ref> refs;
  {
    // Copied so that mu_ is free during the network call; otherwise advance would wait for the
    // provider.
    std::lock_guard lk(mu_);
    d = demand_;
    refs = refs_;
  }
  int64_t now = wall();
  auto task = sched_.next(now, d);
  if (!task) return false;
  std::string path = path_for(*task, refs);
  Answer a;
  if (path.empty()) {
    a.outcome = Outcome::Refused;  // nothing to ask (no season known yet)
    a.detail = "no request for this match";
  } else {
    a = read_answer(client_.get(path));
  }
  int64_t at = wall();
  // Must precede note_account: if midnight UTC passed during the call, record resets the day's
  // count first, and the account's figure then applies to the new day.
  sched_.record(*task, a, at);
  if (task->kind == Kind::Status && a.outcome == Outcome::Ok) {
    const json& req = a.response.is_object() ? a.response.value("requests", json::object()) : json::object();
    if (req.is_object() && req.value("limit_day", 0L) > 0)
      sched_.note_account(req.value("current", 0L), req.value("limit_day", 0L));
  }
  static const bool trace = std::getenv("DS_UPSTREAM_TRACE") != nullptr;
  if (trace) std::cerr << "upstream: " << at << " " << path << " " << outcome_name(a.outcome) << "\n";
  if (a.outcome != Outcome::Ok)
    std::cerr << "upstream: " << kind_name(task->kind) << ": " << outcome_name(a.outcome) << " (" << a.detail << ")\n";
  std::lock_guard lk(mu_);
  quota_limit_ = sched_.budget();
  // Until the provider has named a limit or a remainder, the figure would rest on an assumed
  // budget, so it is not published.
  if (sched_.day_limit() || a.day_remaining) quota_remaining_ = sched_.remaining();
  // Failures are queued too, since apply derives the viewer's problem text from them. The answer
  // is moved out here, so nothing may read it afterwards.
  inbox_.push_back({*task, std::move(a), at});
  return true;
}
}  // namespace ds::upstream
