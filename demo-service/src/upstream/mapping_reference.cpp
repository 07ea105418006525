// A match's figures and reference data: statistics, lineups, past matches, goal minutes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mapping_read.hpp"

namespace ds::upstream {

using detail::at;
using detail::int_of;
using detail::number_of;
using detail::side_of;
using detail::text_of;
using detail::time_of;
using world::MatchState;

// Collects into a local copy and touches `m` after at least one known figure was found. A reply
// with nothing usable returns false and leaves the earlier statistics in place.
bool apply_statistics(MatchState& m, const json& response) {
  bool any = false;
  std::array<world::SideStats, 2> st{};
  // Expected goals where given; attacks and dangerous attacks the provider never gives.
  for (auto& s : st) {
    // Not-a-number and -1 mark figures that are unknown, so they cannot be mistaken for a real
    // zero.
    s.xg = std::numeric_limits<double>::quiet_NaN();
    s.attacks = s.dangerous = -1;
  }
  for (const auto& team : response) {
    int side = side_of(m, at(team, "team"));
    if (side < 0) continue;
    auto& s = st[static_cast<size_t>(side)];
    for (const auto& row : at(team, "statistics")) {
      std::string type = text_of(at(row, "type"));
      auto v = number_of(at(row, "value"));
      // A row whose value is null counts as 0 and still makes the reply usable. Rounding applies
      // to the counts; possession and expected goals take the unrounded number.
      int n = v ? static_cast<int>(std::lround(*v)) : 0;
      if (type == "Total Shots")
        s.shots = n;
      else if (type == "Shots on Goal")
        s.on_target = n;
      else if (type == "Corner Kicks")
        s.corners = n;
      else if (type == "Yellow Cards")
        s.yellow = n;
      else if (type == "Red Cards")
        s.red = n;
      else if (type == "Fouls")
        s.fouls = n;
      else if (type == "Offsides")
        s.offsides = n;
      else if (type == "Ball Possession")
        s.poss = v.value_or(0);
      else if (type == "expected_goals" && v)
        s.xg = *v;
      else
        continue;
      // Reached for recognised rows only, because the last branch above continues. Expected goals
      // without a value go that way too and stay unknown.
      any = true;
    }
  }
  if (!any) return false;
  // Substitutions are counted from the events the provider lists.
  for (const auto& e : m.events)
    if (e.type == "SUBSTITUTION" && (e.side == 0 || e.side == 1)) ++st[static_cast<size_t>(e.side)].subs;
  // Replaces the whole set, so a figure missing from this reply does not keep its old value. Since
  // substitutions come from m.events, the events should be up to date before this function is
  // called.
  m.st = st;
  m.stats_known = true;
  return true;
}

// Team id and name are taken from `m`, not from the reply, so the lineups agree with the match
// they are shown with. A team that is neither side is skipped, and a side not in the reply keeps
// its default values.
world::Lineups map_lineups(const json& response, const MatchState& m) {
  world::Lineups out;
  for (const auto& team : response) {
    int side = side_of(m, at(team, "team"));
    if (side < 0) continue;
    auto& l = out.side[static_cast<size_t>(side)];
    l.team = side == 0 ? m.home : m.away;
    l.team_name = side == 0 ? m.home_name_i18n : m.away_name_i18n;
    l.formation = text_of(at(team, "formation"));
    l.coach = text_of(at(at(team, "coach"), "name"));
    // Serves starters and substitutes alike. A missing list is null and loops zero times, and a
    // missing shirt number becomes 0.
    auto players = [](const json& list) {
      std::vector<world::LineupPlayer> ps;
      for (const auto& row : list) {
        const json& p = at(row, "player");
        ps.push_back(
            {text_of(at(p, "pos")), static_cast<int>(int_of(at(p, "number")).value_or(0)), text_of(at(p, "name"))});
      }
      return ps;
    };
    l.start = players(at(team, "startXI"));
    l.subs = players(at(team, "substitutes"));
    // One side with starters is enough; a reply with just formations or coaches does not count as
    // announced.
    if (!l.start.empty()) out.announced = true;
  }
  return out;
}

std::vector<world::PastMatch> map_past(const json& response) {
  std::vector<world::PastMatch> out;
  for (const auto& item : response) {
    const json& f = at(item, "fixture");
    const json& teams = at(item, "teams");
    auto id = int_of(at(f, "id"));
    auto home = int_of(at(at(teams, "home"), "id"));
    auto away = int_of(at(at(teams, "away"), "id"));
    // Without all three ids a past match is left out, as apply_fixture also refuses such an item.
    if (!id || !home || !away) continue;
    world::PastMatch p;
    p.id = std::to_string(*id);
    if (auto iso = parse_time(text_of(at(f, "date"))))
      p.kickoff = *iso;
    else
      time_of(f, "timestamp", "date", p.kickoff);
    p.home = static_cast<int>(*home);
    p.away = static_cast<int>(*away);
    p.home_name = p.home_name_i18n = text_of(at(at(teams, "home"), "name"));
    p.away_name = p.away_name_i18n = text_of(at(at(teams, "away"), "name"));
    p.league_name = text_of(at(at(item, "league"), "name"));
    const json& ft = at(item, "goals");
    auto gh = int_of(at(ft, "home")), ga = int_of(at(ft, "away"));
    // Both goals or none: half a score is not stored, and the defaults of PastMatch stand. The
    // half-time score below follows the same rule.
    if (gh && ga) {
      p.gh = static_cast<int>(*gh);
      p.ga = static_cast<int>(*ga);
    }
    const json& ht = at(at(item, "score"), "halftime");
    auto hh = int_of(at(ht, "home")), ha = int_of(at(ht, "away"));
    if (hh && ha) {
      p.hth = static_cast<int>(*hh);
      p.hta = static_cast<int>(*ha);
    }
    out.push_back(std::move(p));
  }
  // Newest first; matches with the same kick-off keep the order of the reply.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.kickoff > b.kickoff; });
  return out;
}

// Turns goals per quarter of an hour into each band's share of the season's total, separately for
// goals scored and conceded.
std::vector<world::MinuteBand> map_goal_minutes(const json& response) {
  static const char* bands[] = {"0-15", "16-30", "31-45", "46-60", "61-75", "76-90"};
  const json& goals = at(response, "goals");
  auto totals = [&](const char* which) {
    std::array<double, 6> t{};
    const json& minute = at(at(goals, which), "minute");
    // The is_object test guards it.key(), which is valid for objects only, and makes a missing
    // table count as no goals.
    for (auto it = minute.begin(); minute.is_object() && it != minute.end(); ++it) {
      double n = static_cast<double>(int_of(at(it.value(), "total")).value_or(0));
      // A label not among the six keeps this start value, so "91-105" is added to the band
      // "76-90". Its goals then stay part of the total.
      size_t i = 5;  // "91-105", "106-120": stoppage and extra time of the second half
      for (size_t b = 0; b < 6; ++b)
        if (it.key() == bands[b]) i = b;
      t[i] += n;
    }
    return t;
  };
  auto scored = totals("for"), conceded = totals("against");
  double s_sum = 0, c_sum = 0;
  for (size_t i = 0; i < 6; ++i) {
    s_sum += scored[i];
    c_sum += conceded[i];
  }
  // No goals either way gives an empty list, not six bands of zeros. If one sum alone is zero,
  // that column is 0 throughout, which also avoids a division by zero.
  if (s_sum <= 0 && c_sum <= 0) return {};
  std::vector<world::MinuteBand> out;
  // Scaling by 1000 and dividing by 10 after rounding keeps one decimal: 3 goals of 13 give
  // 230.77, then 231, then 23.1. Rounded shares need not add up to exactly 100.
  for (size_t i = 0; i < 6; ++i)
    out.push_back({bands[i], s_sum > 0 ? std::round(1000 * scored[i] / s_sum) / 10 : 0,
                   c_sum > 0 ? std::round(1000 * conceded[i] / c_sum) / 10 : 0});
  return out;
}

}  // namespace ds::upstream
