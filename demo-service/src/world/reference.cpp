// The simulation's reference data: past meetings, recent form, goal timing, lineups and the
// pre-match brief, each the same whichever request asks for it.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "world.hpp"

namespace ds::world {

namespace {
// Computes reference data on demand from hashes of stable keys such as club ids, week and slot,
// and stores none of it. past_fixture is the base: meetings and recent_form walk back over it week
// by week, and intel sums up both. Each hash seeds a local Rng, so the match's own generator is
// never touched and the order of requests changes nothing. Within a function the order of draws
// matters, since an added draw shifts those after it.
constexpr int64_t kDay = 24 * 60 * kMinute;
constexpr int64_t kWeek = 7 * kDay;

// Leaves id, league and scores at their defaults; the score of -1 is what makes an abandoned match
// read as not scored.
PastMatch past_match(const Roster& r, int home, int away, int64_t at) {
  PastMatch p;
  p.kickoff = at;
  p.home = home;
  p.away = away;
  const Team& h = r.team(home);
  const Team& a = r.team(away);
  p.home_name = h.name_en;
  p.home_name_i18n = h.name_zh;
  p.away_name = a.name_en;
  p.away_name_i18n = a.name_zh;
  return p;
}
}  // namespace

// A past result between two clubs, the same whichever match asks for it.
std::pair<int, int> World::past_score(int home, int away, uint64_t key) const {
  // Home and away enter the hash in order, so the reverse fixture draws other goals even with the
  // same key.
  Rng r(hash_of(key, static_cast<uint64_t>(home), static_cast<uint64_t>(away)));
  const Team& h = roster_.team(home);
  const Team& a = roster_.team(away);
  // The factors 1.1 and 0.9 give the home advantage: two clubs with all strengths at 1 expect
  // 1.485 and 1.215 goals.
  return {r.poisson(1.35 * h.attack * a.defense * 1.1), r.poisson(1.35 * a.attack * h.defense * 0.9)};
}

// The seasons before the schedule: each league plays one matchday a week (Sunday 19:00 UTC), a
// round robin by the circle method, so a club meets every other club of its league once in
// fifteen weeks. Recent form and past meetings are both read from it: one history per pair.
PastMatch World::past_fixture(int team, int64_t week) const {
  const int n = kTeamsPerLeague;
  const Team& me = roster_.team(team);
  const int first = 100 + (me.league - 1) * n, k = team - first;
  const int round = static_cast<int>((week + me.league * 4) % (n - 1));
  // Circle method: the last club meets the one whose index equals the round, and for the others
  // the two indices add up to twice the round modulo n - 1. With n = 16, round 3 and k = 10, 6 -
  // 10 = -4 becomes 11, and 11 leads back to 10. Adding n - 1 is needed because % keeps the minus
  // sign.
  const int opp_k = k == n - 1 ? round : k == round ? n - 1 : ((2 * round - k) % (n - 1) + (n - 1)) % (n - 1);
  // Sorting the pair gives both clubs the same seed, hence the same venue and score whichever of
  // them is asked about.
  const int lo = std::min(team, first + opp_k), hi = std::max(team, first + opp_k);
  Rng r(hash_of(static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), static_cast<uint64_t>(week) ^ 0x70617374ULL));
  const bool lo_home = r.chance(0.5);
  // Weeks are counted from the epoch, a Thursday, so three days on is Sunday.
  const int64_t at = week * kWeek + 3 * kDay + 19 * 60 * kMinute;
  PastMatch p = past_match(roster_, lo_home ? lo : hi, lo_home ? hi : lo, at);
  // Unique because a club plays once a week, as long as club offsets stay below 1000: week 2900
  // with home club 116 gives 7002900016.
  p.id = std::to_string(7000000000LL + week * 1000 + (p.home - 100));
  p.league_name = roster_.leagues.at(static_cast<size_t>(me.league - 1)).name_en;
  if (r.chance(0.03)) return p;  // abandoned: no score, no result
  std::tie(p.gh, p.ga) = past_score(p.home, p.away, static_cast<uint64_t>(at));
  // Drawn from 0 up to the full-time goals, so the half-time score can't exceed the final one.
  p.hth = r.range(0, p.gh);
  p.hta = r.range(0, p.ga);
  return p;
}

// The last calendar week that ended before a match of the schedule.
int64_t World::last_past_week(const MatchState& m) const { return (m.kickoff - 2 * kDay) / kWeek - 1; }

std::vector<PastMatch> World::meetings(const MatchState& m) const {
  std::vector<PastMatch> list;
  // The fixture of this week lies at least five days before m's kick-off, so the history never
  // runs into the match itself.
  const int64_t last = last_past_week(m);
  // Some pairs have met less often (a club new to the league): 3 to 10 meetings.
  const size_t keep = static_cast<size_t>(Rng(hash_of(static_cast<uint64_t>(std::min(m.home, m.away)),
                                                      static_cast<uint64_t>(std::max(m.home, m.away)), 0x683268))
                                              .range(3, 10));
  // Walks newest first. A pair meets once in n - 1 weeks, so ten such cycles are enough for the
  // largest keep; abandoned meetings count towards it. Clubs of different leagues would never
  // match and give an empty list.
  for (int64_t w = last; list.size() < keep && w > last - 10 * (kTeamsPerLeague - 1) && w >= 0; --w) {
    PastMatch p = past_fixture(m.home, w);
    if (p.home == m.away || p.away == m.away) list.push_back(std::move(p));
  }
  return list;
}

// Searches at most 20 weeks for ten results, which leaves room to skip abandoned matches; the list
// may still be shorter.
std::vector<PastMatch> World::recent_form(const MatchState& m, int side) const {
  const int team = side == 0 ? m.home : m.away;
  std::vector<PastMatch> list;
  const int64_t last = last_past_week(m);
  // Played matches only: an abandoned one stays a meeting without a result.
  for (int64_t w = last; list.size() < 10 && w > last - 20 && w >= 0; --w)
    if (PastMatch p = past_fixture(team, w); p.scored()) list.push_back(std::move(p));
  return list;
}

// The window only feeds the seed, so another window gives the same club another set of shares.
GoalTiming World::goal_timing(const MatchState& m, int window) const {
  static const char* segs[6] = {"0-15", "16-30", "31-45", "46-60", "61-75", "76-90"};
  static const double shape[6] = {12.5, 15.0, 17.5, 15.5, 18.0, 21.5};
  GoalTiming g;
  for (int side = 0; side < 2; ++side) {
    const int team = side == 0 ? m.home : m.away;
    Rng r(hash_of(static_cast<uint64_t>(team), 0x7469, static_cast<uint64_t>(window)));
    std::array<double, 6> sc{}, co{};
    double ss = 0, cs = 0;
    for (size_t i = 0; i < 6; ++i) {
      // The exponential keeps each weight positive, so the sums divided by below can't be zero.
      sc[i] = shape[i] * std::exp(r.normal() * 0.25);
      co[i] = shape[i] * std::exp(r.normal() * 0.25);
      ss += sc[i];
      cs += co[i];
    }
    // Scales to percent with one decimal: a weight of 14 in a sum of 96 gives 14.6. After
    // rounding, the six may add up to slightly more or less than 100.
    for (size_t i = 0; i < 6; ++i)
      g.side[static_cast<size_t>(side)].push_back(
          {segs[i], std::round(sc[i] * 1000 / ss) / 10, std::round(co[i] * 1000 / cs) / 10});
  }
  return g;
}

Lineups World::lineups(const MatchState& ms) const {
  // Valid only for a match this World made; any other MatchState must not be passed in.
  const Match& m = static_cast<const Match&>(ms);
  Lineups out;
  // Counted from the actual start, so a delayed match announces later than its scheduled kick-off
  // suggests.
  out.announced = now_ >= m.start - 60 * kMinute;
  for (int side = 0; side < 2; ++side) {
    const Team& t = roster_.team(side == 0 ? m.home : m.away);
    Lineup& l = out.side[static_cast<size_t>(side)];
    l.team = t.id;
    l.team_name = t.name_zh;
    l.coach = t.coach;
    if (!out.announced) continue;
    l.formation = t.formation;
    int part[4] = {0, 0, 0, 0}, k = 0;
    // Collects the digits and skips separators; from a fifth digit on, the last place is
    // overwritten.
    for (char c : t.formation)
      if (c >= '0' && c <= '9') part[k++ < 4 ? k - 1 : 3] = c - '0';
    // Four-part formations merge the two middle lines: 4-2-3-1 needs 4 defenders, 5 midfielders
    // and 1 forward, while 4-3-3 maps directly.
    const std::array<int, 4> need = {1, part[0], k == 3 ? part[1] : part[1] + part[2], k == 3 ? part[2] : part[3]};
    const char pos[4] = {'G', 'D', 'M', 'F'};
    Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(t.id), 0x6c696e65));
    for (size_t p = 0; p < 4; ++p) {
      std::vector<const Player*> pool;
      for (const auto& pl : t.squad)
        if (pl.pos[0] == pos[p]) pool.push_back(&pl);
      // Fisher-Yates shuffle, seeded by slot and club so that repeated requests see the same
      // eleven.
      for (size_t i = pool.size(); i > 1; --i)
        std::swap(pool[i - 1], pool[static_cast<size_t>(r.range(0, static_cast<int>(i) - 1))]);
      // The first need[p] of the shuffled pool start and the rest sit on the bench; a pool that is
      // too small leaves fewer starters.
      for (size_t i = 0; i < pool.size(); ++i)
        (static_cast<int>(i) < need[p] ? l.start : l.subs)
            .push_back({std::string(1, pos[p]), pool[i]->number, pool[i]->name});
    }
  }
  return out;
}

std::vector<IntelItem> World::intel(const MatchState& ms) const {
  const Match& m = static_cast<const Match&>(ms);
  const Team& h = roster_.team(m.home);
  const Team& a = roster_.team(m.away);
  std::vector<IntelItem> items;
  auto add = [&](const char* kind, std::string text) { items.push_back({kind, std::move(text)}); };
  auto tally = [&](int side) {
    const int team = side == 0 ? m.home : m.away;
    int win = 0, draw = 0, loss = 0;
    auto list = recent_form(m, side);
    // Counts up to five scored matches from the newest back.
    for (size_t i = 0, n = 0; n < 5 && i < list.size(); ++i) {
      if (!list[i].scored()) continue;
      ++n;
      const bool home = list[i].home == team;
      int f = home ? list[i].gh : list[i].ga, c = home ? list[i].ga : list[i].gh;
      (f > c ? win : f == c ? draw : loss)++;
    }
    return std::to_string(win) + "胜" + std::to_string(draw) + "平" + std::to_string(loss) + "负";
  };
  add("FORM", h.name_zh + " 近5场 " + tally(0) + "；" + a.name_zh + " 近5场 " + tally(1) + "。");
  Rng r(hash_of(static_cast<uint64_t>(m.slot), 0x696e74));
  int rh = r.range(1, 10), ra;
  // Redraws until the two clubs have different ranks.
  do ra = r.range(1, 10);
  while (ra == rh);
  add("STANDING",
      h.name_zh + " 联赛排名第 " + std::to_string(rh) + "，" + a.name_zh + " 排名第 " + std::to_string(ra) + "。");
  const Series& pin = m.odds[3][AH];  // Pinnacle
  // Without an opening and a current capture the ODDS item is left out; latest() can be null.
  if (pin.has_open && pin.latest()) {
    add("ODDS", "平博亚盘初盘主队 " + line_text(pin.open.line, true) + "，即时 " + line_text(pin.latest()->line, true) +
                    (pin.open.line == pin.latest()->line ? "，盘口未变。" : "，盘口已调整。"));
  }
  const auto met = meetings(m);
  int hw = 0;
  // True when today's home club won, at either venue. The test for a draw is needed: a 1-1 away
  // would otherwise compare false with false and count as a win.
  for (const auto& p : met)
    if (p.scored() && p.gh != p.ga && (p.gh > p.ga) == (p.home == m.home)) ++hw;
  add("H2H", "近 " + std::to_string(met.size()) + " 次交锋 " + h.name_zh + " 取胜 " + std::to_string(hw) + " 场。");
  const auto& sq = r.chance(0.5) ? h : a;
  // The index reaches 10, so a squad needs at least eleven players.
  add("INJURY",
      sq.name_zh + " 后防球员 " + sq.squad[static_cast<size_t>(r.range(3, 10))].name + " 伤缺，预计缺席本场。");
  add("LINEUP", h.name_zh + " 预计沿用 " + h.formation + " 阵型，主帅 " + h.coach + "。");
  static const char* news[] = {" 客场连续作战，赛程密集，体能或受影响。", " 主帅赛前表示全队状态良好，将全力争胜。",
                               " 本周训练有主力缺席合练，首发存疑。", " 近期客场表现不佳，更衣室传出不和消息。"};
  add("NEWS", (r.chance(0.5) ? a : h).name_zh + news[r.range(0, 3)]);
  if (r.chance(0.3)) add("WEATHER", "比赛当地有小雨，场地湿滑。");
  return items;
}

}  // namespace ds::world
