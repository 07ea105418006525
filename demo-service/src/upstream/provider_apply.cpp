// Under the world lock: what the fetch thread brought applied to the matches, the problem the
// viewer is shown, and what the fetch thread should ask for next.
#include <algorithm>
#include <optional>

#include "gateway_detail.hpp"
#include "provider.hpp"

namespace ds::upstream {

using detail::kMin;

namespace {

// What changes a live message: score, status, clock and events.
struct LiveKey {
  world::Phase phase;
  std::string code;
  int minute, gh, ga;
  std::vector<int64_t> events;
  bool operator==(const LiveKey&) const = default;
};
LiveKey live_key(const world::MatchState& m) {
  LiveKey k{m.phase, m.code, m.minute, m.gh, m.ga, {}};
  for (const auto& e : m.events) k.events.push_back(e.id);
  return k;
}

// A fixtures item's id as the service names its matches; none without a whole-number id.
std::optional<std::string> fixture_id(const json& item) {
  auto fid = item.is_object() && item.contains("fixture") && item["fixture"].is_object()
                 ? item["fixture"].value("id", json())
                 : json();
  if (!fid.is_number_integer()) return std::nullopt;
  return std::to_string(fid.get<int64_t>());
}

}  // namespace

void Gateway::apply_fixtures(const json& response, int64_t at, bool live_list) {
  if (!response.is_array()) return;
  if (live_list) {
    // A match in play that the live list no longer carries has most likely ended: asked for by
    // id soon (when watched) instead of waiting for the next day list.
    std::set<std::string> listed;
    for (const auto& item : response)
      if (auto id = fixture_id(item)) listed.insert(*id);
    for (const auto& [id, m] : matches_)
      if (m.live() && !listed.count(id)) dropped_.insert(id);
    for (const auto& id : listed) dropped_.erase(id);
  }
  for (const auto& item : response) {
    world::MatchState next;
    auto fid = fixture_id(item);
    if (!fid) continue;
    const std::string& id = *fid;
    auto it = matches_.find(id);
    bool known = it != matches_.end();
    next = known ? it->second : world::MatchState{};
    if (!apply_fixture(next, item, at)) continue;
    if (!opts_.leagues.empty() && !opts_.leagues.count(next.league)) continue;
    if (!known) {
      next.catalog = catalog_;
      next.updated = at;
    }
    // The first-half figures: our record of the statistics seen at half-time.
    bool changed = !known || !(live_key(it->second) == live_key(next));
    if (changed) next.updated = at;
    extra_[id].season = season_of(item);
    matches_[id] = std::move(next);
    if (changed && known && on_live) on_live(matches_[id]);
  }
}

void Gateway::note_problem(Outcome o, int64_t at) {
  (void)at;
  if (o == Outcome::Ok) {
    if (!quota_spent_) problem_.clear();
    return;
  }
  if (o == Outcome::QuotaSpent) quota_spent_ = true;
  problem_ = problem_text(o, updated_at_);
}

void Gateway::apply(const Result& r) {
  const Answer& a = r.answer;
  if (a.outcome != Outcome::Ok) {
    // What the plan does not give (a detail, in-play odds) is no fault of the whole source.
    bool list = r.task.kind == Kind::LiveList || r.task.kind == Kind::DayList;
    if (a.outcome != Outcome::Refused || list) note_problem(a.outcome, r.at);
    return;
  }
  int64_t updated_before = updated_at_;
  if (r.task.kind != Kind::Status) {
    updated_at_ = r.at;
    quota_spent_ = false;
  }
  note_problem(Outcome::Ok, r.at);
  try {
    apply_response(r);
  } catch (const json::exception&) {
    // Well-formed JSON whose fields are not of the types the endpoint gives: what was read up to
    // there stands, and the source says the data cannot be read, as for a malformed body.
    updated_at_ = updated_before;
    note_problem(Outcome::Malformed, r.at);
  }
}

void Gateway::apply_response(const Result& r) {
  const json& resp = r.answer.response;
  auto match = matches_.find(r.task.match);
  switch (r.task.kind) {
    case Kind::Status:
      break;
    case Kind::LiveList:
      apply_fixtures(resp, r.at, true);
      break;
    case Kind::DayList:
    case Kind::Events:
      apply_fixtures(resp, r.at, false);
      break;
    case Kind::LiveOdds: {
      // The half a price belongs to is the one its own reply names (the live list may lag).
      std::set<std::string> first_half;
      for (const auto& item : resp)
        if (item.is_object() && item.contains("fixture") && item["fixture"].is_object()) {
          const json& f = item["fixture"];
          const json& st = f.contains("status") ? f["status"] : json();
          if (st.is_object() && st.value("long", "") == "First Half" && f.value("id", json()).is_number_integer())
            first_half.insert(std::to_string(f["id"].get<int64_t>()));
        }
      for (const auto& [id, caps] : map_live_odds(resp, r.at)) apply_captures(id, caps, true, first_half.count(id) > 0);
      break;
    }
    case Kind::Odds:
      for (const auto& [id, caps] : map_prematch_odds(resp, r.at)) apply_captures(id, caps, false, false);
      break;
    case Kind::Statistics:
      if (match != matches_.end() && apply_statistics(match->second, resp)) {
        world::MatchState& m = match->second;
        if (m.phase == world::Phase::Half && !m.first_half.known) m.record_first_half(r.at);
      }
      break;
    case Kind::Lineups:
      if (match != matches_.end()) extra_[r.task.match].lineups = map_lineups(resp, match->second);
      break;
    case Kind::H2H:
      extra_[r.task.match].meetings = map_past(resp);
      break;
    case Kind::Form:
      extra_[r.task.match].form[0] = map_past(resp);
      break;
    case Kind::FormAway:
      extra_[r.task.match].form[1] = map_past(resp);
      break;
    case Kind::GoalTiming:
      extra_[r.task.match].timing.side[0] = map_goal_minutes(resp);
      break;
    case Kind::GoalTimingAway:
      extra_[r.task.match].timing.side[1] = map_goal_minutes(resp);
      break;
  }
}

void Gateway::publish_demand(int64_t now_ms) {
  Demand d;
  d.live_window = false;
  std::vector<const world::MatchState*> watched;
  std::map<std::string, Ref> refs;
  for (const auto& [id, m] : matches_) {
    bool soon = (m.phase == world::Phase::NS || m.phase == world::Phase::Unconfirmed) &&
                m.kickoff <= now_ms + 15 * kMin && m.kickoff >= now_ms - 3 * 60 * kMin;
    if (m.live() || soon) d.live_window = true;
    if (wants_odds && wants_odds(id)) watched.push_back(&m);
    refs[id] = {m.home, m.away, m.league, extra_.count(id) ? extra_.at(id).season : 0};
  }
  // Until the first day list has come, the live list is worth asking.
  if (matches_.empty()) d.live_window = true;
  // In play first, then by kick-off.
  std::stable_sort(watched.begin(), watched.end(), [](auto* a, auto* b) {
    if (a->live() != b->live()) return a->live();
    return a->kickoff < b->kickoff;
  });
  for (auto* m : watched) d.watched.push_back({m->id, m->live() && !dropped_.count(m->id), m->started(), m->kickoff});
  std::lock_guard lk(mu_);
  demand_ = std::move(d);
  refs_ = std::move(refs);
}

void Gateway::advance(int64_t now_ms) {
  now_ = std::max(now_, now_ms);
  std::deque<Result> got;
  {
    std::lock_guard lk(mu_);
    got.swap(inbox_);
  }
  for (const auto& r : got) apply(r);
  // A match is kept (with its last known state) until well after its day.
  int64_t wall_now = wall();
  for (auto it = matches_.begin(); it != matches_.end();) {
    if (it->second.kickoff && it->second.kickoff < wall_now - opts_.keep_ms) {
      if (on_leave) on_leave(it->second);
      extra_.erase(it->first);
      dropped_.erase(it->first);
      it = matches_.erase(it);
    } else {
      ++it;
    }
  }
  publish_demand(wall_now);
}
}  // namespace ds::upstream
