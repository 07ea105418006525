// The rolling schedule: which matches exist at a simulated time, and how each is drawn from the seed.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "world.hpp"

namespace ds::world {

namespace {
// Keeps a sliding window of matches keyed by slot number. The slot and the seed fix a match's
// kick-off, league, clubs and random draws, so it can be rebuilt identically at any time. advance
// drops the slots that have left the window, makes the new ones and brings all of them up to now_.
// matches_ owns the matches and by_id_ points into it, so the two must change together.
constexpr int64_t kHour = 60 * kMinute;
}  // namespace

World::World(uint64_t seed, int matches, int64_t now_ms) : seed_(seed), now_(now_ms), roster_(make_roster(seed)) {
  matches = std::clamp(matches, 4, 5000);
  // The clamp above rules out division by zero, and slots are never less than a minute apart.
  spacing_ms_ = std::max<int64_t>(kMinute, (past_ms_ + future_ms_) / matches);
  advance(now_ms);
}

int64_t World::slot_kickoff(int64_t slot) const {
  int64_t t = slot * spacing_ms_;
  // Rounds down to five minutes: with 7-minute spacing, slot 3 moves from minute 21 to 20. Close
  // slots can share a kick-off.
  return t - t % (5 * kMinute);
}

const Match* World::find(const std::string& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

Match* World::find_mut(const std::string& id) {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<const Match*> World::all() const {
  std::vector<const Match*> v;
  v.reserve(matches_.size());
  for (auto& [k, m] : matches_) v.push_back(m.get());
  return v;
}

std::vector<const MatchState*> World::matches() const {
  std::vector<const MatchState*> v;
  v.reserve(matches_.size());
  for (auto& [k, m] : matches_) v.push_back(m.get());
  return v;
}

SourceInfo World::info() const {
  SourceInfo i;
  i.kind = "simulated";
  i.name = "ZENTROVIA 模拟世界";
  i.attribution = "比赛、比分与赔率均由演示服务模拟生成";
  i.updated_at = now_;
  return i;
}

std::unique_ptr<Match> World::make_match(int64_t slot) {
  auto mp = std::make_unique<Match>();
  Match& m = *mp;
  m.slot = slot;
  // r refers to the match's own generator, so the draws below advance its state; a new draw in
  // between changes everything after it for the same seed.
  m.rng = Rng(hash_of(seed_, static_cast<uint64_t>(slot), 0x6d61746368ULL));
  Rng& r = m.rng;
  m.id = std::to_string(slot);
  // Slots go round the leagues; within a league, a double round robin (circle method), so a
  // club plays once per matchday and matchdays follow each other.
  const int64_t nl = static_cast<int64_t>(roster_.leagues.size());
  // The seed shifts which league comes first: with 5 leagues and seed 7, slot 12 gives (2 + 7) % 5
  // = 4, league 5.
  const int64_t league_ix =
      static_cast<int64_t>((static_cast<uint64_t>(slot % nl) + seed_) % static_cast<uint64_t>(nl));
  m.league = static_cast<int>(league_ix) + 1;
  {
    const int n = kTeamsPerLeague, pairs = n / 2;
    const int64_t j = slot / nl;  // this league's running match number
    // With 16 clubs, running match 130 falls on day 16, round 1, pair 2, which is club 3 against
    // club 14.
    const int64_t day = j / pairs;
    const int round = static_cast<int>(day % (n - 1));
    const int p = static_cast<int>(j % pairs);
    int a, b;
    if (p == 0) {
      a = n - 1;
      b = round;
    } else {
      a = (round + p) % (n - 1);
      b = (round - p + (n - 1)) % (n - 1);
    }
    // The cycle number is part of the sum, so a pair's next meeting, n - 1 matchdays later, has
    // the venues reversed.
    if ((day / (n - 1) + round + p) % 2) std::swap(a, b);  // alternate venues
    m.home = 100 + (m.league - 1) * n + a;
    m.away = 100 + (m.league - 1) * n + b;
  }
  const League& lg = roster_.leagues[static_cast<size_t>(m.league - 1)];
  m.league_name = lg.name_en;
  m.league_name_i18n = lg.name_zh;
  m.kickoff = slot_kickoff(slot);
  m.start = m.kickoff;
  m.postponed = r.chance(0.02);
  m.unconfirmed = !m.postponed && r.chance(0.04);
  if (m.unconfirmed) m.start = m.kickoff + r.range(8, 20) * kMinute;
  if (r.chance(0.45)) {
    static const char* days[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    // Going back 12 hours from Beijing time starts the sales day at noon: a Sunday 03:00 kick-off
    // there still counts as Saturday.
    std::time_t tt = static_cast<std::time_t>((m.kickoff + 8 * kHour - 12 * kHour) / 1000);  // sales day, Beijing
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%03d", days[tm.tm_wday], static_cast<int>(slot % 300) + 1);
    m.jingcai = buf;
  }
  if (r.chance(0.5)) m.beidan = static_cast<int>(slot % 500) + 1;
  const Team& h = roster_.team(m.home);
  const Team& w = roster_.team(m.away);
  m.home_name = h.name_en;
  m.home_name_i18n = h.name_zh;
  m.away_name = w.name_en;
  m.away_name_i18n = w.name_zh;
  // The clamp keeps expected goals in a playable range, whatever the club strengths multiply to.
  m.lam_home = std::clamp(lg.goals / 2 * h.attack * w.defense * 1.10, 0.35, 3.6);
  m.lam_away = std::clamp(lg.goals / 2 * w.attack * h.defense * 0.83, 0.25, 3.2);
  m.drift = r.normal() * 0.14;
  m.corner_rate = r.uniform(8.5, 11.5);
  m.st1 = r.range(1, 4);
  m.st2 = r.range(2, 6);
  const size_t nb = bookmakers().size();
  for (auto& l : m.lags)
    if (r.chance(&l == &m.lags[0] ? 0.3 : 0.08)) {
      l.bm = r.range(0, static_cast<int>(nb) - 1);
      l.from = r.range(10, 85);
      l.to = l.from + r.range(3, 8);
    }
  m.catalog = sim_catalog();
  m.odds.assign(nb, std::vector<Series>(kMarkets));
  m.next_capture.resize(nb);
  m.fair_key.assign(nb, ~0ULL);
  m.fair.resize(nb);
  // Staggers the books by seven minutes each, plus up to half an hour at random, from 12 hours
  // before kick-off.
  for (size_t i = 0; i < nb; ++i)
    m.next_capture[i] = m.kickoff - 12 * kHour + static_cast<int64_t>(i) * 7 * kMinute + r.range(0, 1800) * 1000;
  m.phase = Phase::NS;
  m.next_step = m.postponed ? m.kickoff - 2 * kHour : m.unconfirmed ? m.kickoff : m.start;
  return mp;
}

void World::advance(int64_t now_ms) {
  // Time never runs backwards, even if an earlier value is passed in.
  now_ = std::max(now_, now_ms);
  // The first slot strictly inside the past limit: at spacing 10 and limit 95 this is slot 10.
  const int64_t lo = (now_ - past_ms_) / spacing_ms_ + 1;
  const int64_t hi = (now_ + future_ms_) / spacing_ms_;
  while (!matches_.empty() && matches_.begin()->first < lo) {
    if (on_leave) {
      Match& old = *matches_.begin()->second;
      run_match(old, now_, false);  // a clock jump may skip its last minutes
      on_leave(old);
    }
    // The index entry goes first, because its key is read from the match that the next line
    // destroys.
    by_id_.erase(matches_.begin()->second->id);
    matches_.erase(matches_.begin());
  }
  // Slots already held are skipped and so keep their state.
  for (int64_t s = lo; s <= hi; ++s) {
    if (matches_.count(s)) continue;
    auto m = make_match(s);
    run_match(*m, now_, false);
    // The pointer is taken before the move and stays valid, as moving a unique_ptr leaves the
    // match where it is.
    by_id_[m->id] = m.get();
    matches_.emplace(s, std::move(m));
  }
  for (auto& [k, m] : matches_) run_match(*m, now_, true);
}

}  // namespace ds::world
