// Match lists, the detail resources of one match, and the source of the matches.
#include <algorithm>

#include "routes.hpp"
#include "world/views.hpp"

namespace ds {

namespace {

// An absent parameter gives the default, a number outside the range is moved to its nearer end,
// and text that is not a number is answered with 400.
int int_param(const Request& q, const char* key, int def, int lo, int hi) {
  std::string v = q.q(key);
  if (v.empty()) return def;
  try {
    size_t used = 0;
    long n = std::stol(v, &used);
    // stol() stops at the first character it cannot use: "20x" gives 20 with used = 2 of 3, and is
    // refused.
    if (used != v.size()) throw ApiFailure(400, 400, std::string("参数 ") + key + " 不正确");
    // Clamped while still a long, so the cast to int cannot cut it: pageSize=500 becomes 200.
    return static_cast<int>(std::clamp<long>(n, lo, hi));
  } catch (const ApiFailure&) {
    throw;
  } catch (...) {
    // Reached for what stol() throws: no digits at all, or a number too large for a long.
    throw ApiFailure(400, 400, std::string("参数 ") + key + " 不正确");
  }
}

// Expects the filter in upper case. The groups overlap: a postponed match is listed under both NS
// and POSTPONED.
bool status_matches(const std::string& want, const char* st) {
  std::string s = st;
  if (want.empty() || want == "ALL") return true;
  if (want == "IN_PLAY" || want == "LIVE") return s == "IN_PLAY" || s == "PAUSED";
  // Not-started lists also carry matches whose kick-off is unconfirmed or that were put off.
  if (want == "NS") return s == "NS" || s == "UNKNOWN" || s == "POSTPONED";
  // Cancelled matches show up here and under ALL; the list handler does not accept CANCELLED as a
  // filter.
  if (want == "FINISHED") return s == "FINISHED" || s == "CANCELLED";
  return s == want;
}

}  // namespace

void register_match_routes(Router& r, Services& s) {
  const std::string m = std::string(kApi) + "/matches";
  // Every handler here reads the world, under its lock and after bringing it up to date.
  auto add = [&r, &s](const char* method, const std::string& pattern, Handler h) {
    r.add(method, pattern, Access::Account, with_world(s, std::move(h)));
  };

  // Which world the matches come from: the simulation or a data provider.
  add("GET", std::string(kApi) + "/source", [&s](Ctx&) { return ok(world::source_json(s.world.info())); });

  add("GET", m, [&s](Ctx& c) {
    s.tick();
    std::string want = c.req.q("status");
    std::transform(want.begin(), want.end(), want.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    // A filter outside this list gets 400 instead of an empty page, so a new status must be added
    // here as well as in status_matches().
    static const char* known[] = {"", "ALL", "IN_PLAY", "LIVE", "PAUSED", "NS", "FINISHED", "UNKNOWN", "POSTPONED"};
    if (std::find(std::begin(known), std::end(known), want) == std::end(known))
      throw ApiFailure(400, 400, "参数 status 不正确");
    int size = int_param(c.req, "pageSize", 20, 1, 200);
    int page = int_param(c.req, "pageNum", 1, 1, 100000);
    std::vector<const world::MatchState*> hits;
    for (const auto* x : s.world.matches())
      if (status_matches(want, world::status_of(*x))) hits.push_back(x);
    // The sort is stable, so matches with the same kick-off keep the world's order and paging does
    // not shuffle them.
    if (want == "FINISHED")  // newest results first
      std::stable_sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->kickoff > b->kickoff; });
    else
      std::stable_sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->kickoff < b->kickoff; });
    json records = json::array();
    // Page 3 of size 20 starts at index 40 and ends at 59. A page past the end gives no records
    // but still the full total.
    size_t from = static_cast<size_t>(page - 1) * static_cast<size_t>(size);
    for (size_t i = from; i < hits.size() && i < from + static_cast<size_t>(size); ++i)
      records.push_back(world::match_json(s.world, *hits[i]));
    return ok({{"records", std::move(records)}, {"total", hits.size()}, {"pageNum", page}, {"pageSize", size}});
  });

  // The reference return type is written out because a lambda would otherwise return a copy. The
  // handlers below capture this lambda by value, since it is a local that is gone when they run.
  auto one = [&s](Ctx& c) -> const world::MatchState& {
    const world::MatchState* x = s.world.find(c.param("id"));
    if (!x) throw ApiFailure(404, 404, "比赛不存在");
    return *x;
  };

  add("GET", m + "/{id}", [&s, one](Ctx& c) { return ok(world::match_json(s.world, one(c))); });
  add("GET", m + "/{id}/odds", [one](Ctx& c) {
    std::string scope = c.req.q("scope", "all");
    if (scope != "all" && scope != "main") throw ApiFailure(400, 400, "参数 scope 不正确");
    // Only the exact value "all" widens the bookmakers; other values count as not given.
    return ok(world::odds_json(one(c), c.req.q("bookmakers") == "all", scope == "main"));
  });
  add("GET", m + "/{id}/live-stats", [&s, one](Ctx& c) { return ok(world::live_stats_json(s.world, one(c))); });
  // The same data as live-stats under a second path, so a change to live_stats_json() shows in
  // both.
  add("GET", m + "/{id}/statistics", [&s, one](Ctx& c) { return ok(world::live_stats_json(s.world, one(c))); });
  add("GET", m + "/{id}/events", [&s, one](Ctx& c) { return ok(world::events_json(s.world, one(c))); });
  add("GET", m + "/{id}/goal-timing", [&s, one](Ctx& c) {
    int window = int_param(c.req, "window", 30, 5, 100);
    return ok(world::goal_timing_json(s.world, one(c), window));
  });
  add("GET", m + "/{id}/h2h", [&s, one](Ctx& c) { return ok(world::h2h_json(s.world, one(c))); });
  add("GET", m + "/{id}/opening-snapshot", [one](Ctx& c) { return ok(world::opening_snapshot_json(one(c))); });
  add("GET", m + "/{id}/ht-snapshot", [one](Ctx& c) { return ok(world::ht_snapshot_json(one(c))); });
  add("GET", m + "/{id}/odds-history", [one](Ctx& c) {
    int limit = int_param(c.req, "limit", 100, 1, 400);
    // Anything but the exact text "false" keeps the restriction on, including an absent parameter.
    bool main_only = c.req.q("mainOnly", "true") != "false";
    return ok(world::odds_history_json(one(c), limit, main_only));
  });
  add("GET", m + "/{id}/recent-form", [&s, one](Ctx& c) { return ok(world::recent_form_json(s.world, one(c))); });
  add("GET", m + "/{id}/lineups", [&s, one](Ctx& c) { return ok(world::lineups_json(s.world, one(c))); });
  add("GET", m + "/{id}/intel-brief", [&s, one](Ctx& c) { return ok(world::intel_json(s.world, one(c))); });
}

}  // namespace ds
