#include "world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

namespace ds::world {

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kHour = 60 * kMinute;
}  // namespace

const std::vector<Bookmaker>& bookmakers() {
  static const std::vector<Bookmaker> list = {
      {"Bet365", 0.050, 60, 8, false},      {"Crown", 0.040, 90, 20, false},
      {"Macauslot", 0.060, 120, 35, false}, {"Pinnacle", 0.025, 60, 4, false},
      {"William Hill", 0.065, 120, 45, false}, {"Ladbrokes", 0.060, 150, 50, false},
      {"Bwin", 0.055, 120, 30, false},      {"1xBet", 0.045, 90, 15, false},
      {"Interwetten", 0.070, 180, 60, true}, {"HKJC", 0.080, 180, 40, true},
  };
  return list;
}

std::string iso_time(int64_t ms, bool micros) {
  int64_t sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  std::time_t tt = static_cast<std::time_t>(sec);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s = buf;
  if (micros) {
    char f[16];
    std::snprintf(f, sizeof f, ".%06d", static_cast<int>((ms - sec * 1000) * 1000 + (sec % 997)));
    s += f;
  }
  return s;
}

std::string score_text(const Match& m) {
  if (m.phase == Phase::NS || m.phase == Phase::Unconfirmed || m.phase == Phase::Postponed) return {};
  nlohmann::json j;
  j["fulltime"] = {{"home", m.gh}, {"away", m.ga}};
  if (m.hth >= 0)
    j["halftime"] = {{"home", m.hth}, {"away", m.hta}};
  else
    j["halftime"] = {{"home", nullptr}, {"away", nullptr}};
  return j.dump();
}

World::World(uint64_t seed, int matches, int64_t now_ms) : seed_(seed), now_(now_ms), roster_(make_roster(seed)) {
  matches = std::clamp(matches, 4, 5000);
  spacing_ms_ = std::max<int64_t>(kMinute, (past_ms_ + future_ms_) / matches);
  advance(now_ms);
}

int64_t World::slot_kickoff(int64_t slot) const {
  int64_t t = slot * spacing_ms_;
  return t - t % (5 * kMinute);
}

const Match* World::find(const std::string& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<const Match*> World::all() const {
  std::vector<const Match*> v;
  v.reserve(matches_.size());
  for (auto& [k, m] : matches_) v.push_back(m.get());
  return v;
}

std::unique_ptr<Match> World::make_match(int64_t slot) {
  auto mp = std::make_unique<Match>();
  Match& m = *mp;
  m.slot = slot;
  m.rng = Rng(hash_of(seed_, static_cast<uint64_t>(slot), 0x6d61746368ULL));
  Rng& r = m.rng;
  m.id = std::to_string(slot);
  // Slots go round the leagues; within a league, a double round robin (circle method), so a
  // club plays once per matchday and matchdays follow each other.
  const int64_t nl = static_cast<int64_t>(roster_.leagues.size());
  const int64_t league_ix = static_cast<int64_t>((static_cast<uint64_t>(slot % nl) + seed_) % static_cast<uint64_t>(nl));
  m.league = static_cast<int>(league_ix) + 1;
  {
    const int n = kTeamsPerLeague, pairs = n / 2;
    const int64_t j = slot / nl;                    // this league's running match number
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
    if ((day / (n - 1) + round + p) % 2) std::swap(a, b);  // alternate venues
    m.home = 100 + (m.league - 1) * n + a;
    m.away = 100 + (m.league - 1) * n + b;
  }
  m.kickoff = slot_kickoff(slot);
  m.start = m.kickoff;
  m.postponed = r.chance(0.02);
  m.unconfirmed = !m.postponed && r.chance(0.04);
  if (m.unconfirmed) m.start = m.kickoff + r.range(8, 20) * kMinute;
  if (r.chance(0.45)) {
    static const char* days[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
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
  double g = roster_.leagues[static_cast<size_t>(m.league - 1)].goals;
  m.lam_home = std::clamp(g / 2 * h.attack * w.defense * 1.12, 0.35, 3.6);
  m.lam_away = std::clamp(g / 2 * w.attack * h.defense * 0.90, 0.25, 3.2);
  m.corner_rate = r.uniform(8.5, 11.5);
  m.st1 = r.range(1, 4);
  m.st2 = r.range(2, 6);
  if (r.chance(0.08)) {
    m.outage_from = r.range(15, 70);
    m.outage_to = m.outage_from + r.range(12, 18);
  }
  if (r.chance(0.25)) {
    m.frozen_bm = r.range(0, static_cast<int>(bookmakers().size()) - 1);
    m.frozen_from = r.range(10, 80);
  }
  const size_t nb = bookmakers().size();
  m.odds.resize(nb);
  m.next_capture.resize(nb);
  for (size_t i = 0; i < nb; ++i)
    m.next_capture[i] = m.kickoff - 12 * kHour + static_cast<int64_t>(i) * 7 * kMinute + r.range(0, 1800) * 1000;
  m.drift_at = m.kickoff - 12 * kHour;
  m.phase = Phase::NS;
  m.next_step = m.postponed ? m.kickoff - 2 * kHour : m.unconfirmed ? m.kickoff : m.start;
  return mp;
}

void World::advance(int64_t now_ms) {
  now_ = std::max(now_, now_ms);
  const int64_t lo = (now_ - past_ms_) / spacing_ms_ + 1;
  const int64_t hi = (now_ + future_ms_) / spacing_ms_;
  while (!matches_.empty() && matches_.begin()->first < lo) {
    by_id_.erase(matches_.begin()->second->id);
    matches_.erase(matches_.begin());
  }
  for (int64_t s = lo; s <= hi; ++s) {
    if (matches_.count(s)) continue;
    auto m = make_match(s);
    run_match(*m, now_, false);
    by_id_[m->id] = m.get();
    matches_.emplace(s, std::move(m));
  }
  for (auto& [k, m] : matches_) run_match(*m, now_, true);
}

void World::run_match(Match& m, int64_t until, bool notify) {
  for (int guard = 0; guard < 100000; ++guard) {
    int64_t step_at = (m.phase == Phase::Finished || m.phase == Phase::Postponed) ? kNever : m.next_step;
    int bm = -1;
    int64_t cap_at = kNever;
    for (size_t i = 0; i < m.next_capture.size(); ++i)
      if (m.next_capture[i] < cap_at) {
        cap_at = m.next_capture[i];
        bm = static_cast<int>(i);
      }
    int64_t t = std::min(step_at, cap_at);
    if (t > until || t == kNever) return;
    if (step_at <= cap_at) {
      step(m, notify);
    } else {
      capture(m, bm, cap_at, notify);
      const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
      int64_t next;
      switch (m.phase) {
        case Phase::NS:
        case Phase::Unconfirmed: {
          int64_t period = (m.kickoff - cap_at > 3 * kHour ? 90 : 20) * kMinute + m.rng.range(0, 300) * 1000;
          next = cap_at + period;
          if (!m.postponed && next > m.start) next = m.start + b.lag_s * 1000;
          break;
        }
        case Phase::First:
        case Phase::Second:
          next = cap_at + b.inplay_period_s * 1000 + m.rng.range(0, 20) * 1000;
          break;
        case Phase::Half:
          next = cap_at + 5 * kMinute;
          break;
        default:
          next = kNever;
      }
      m.next_capture[static_cast<size_t>(bm)] = next;
    }
  }
}

void World::step(Match& m, bool notify) {
  const int64_t t = m.next_step;
  switch (m.phase) {
    case Phase::NS:
      if (m.postponed) {
        m.phase = Phase::Postponed;
        m.next_step = kNever;
        for (auto& c : m.next_capture) c = kNever;
        break;
      }
      if (m.unconfirmed && t < m.start) {
        m.phase = Phase::Unconfirmed;
        m.next_step = m.start;
        break;
      }
      [[fallthrough]];
    case Phase::Unconfirmed:
      m.phase = Phase::First;
      m.minute = 1;
      m.next_step = t + kMinute;
      break;
    case Phase::First:
      play_minute(m, t);
      ++m.minute;
      if (m.minute > 45 + m.st1) {
        enter_half_time(m, t);
        m.phase = Phase::Half;
        m.minute = 45;
        m.next_step = t + 15 * kMinute;
      } else {
        m.next_step = t + kMinute;
      }
      break;
    case Phase::Half:
      m.phase = Phase::Second;
      m.minute = 46;
      m.next_step = t + kMinute;
      break;
    case Phase::Second:
      play_minute(m, t);
      ++m.minute;
      if (m.minute > 90 + m.st2) {
        m.phase = Phase::Finished;
        m.minute = 90;
        m.next_step = kNever;
        for (auto& c : m.next_capture) c = kNever;
      } else {
        m.next_step = t + kMinute;
      }
      break;
    default:
      m.next_step = kNever;
      return;
  }
  m.updated = t;
  if (notify && on_live) on_live(m);
}

void World::enter_half_time(Match& m, int64_t t) {
  m.hth = m.gh;
  m.hta = m.ga;
  double played = std::max(1, m.minute - 1);
  auto pct = [&](int s) { return static_cast<int>(std::lround(m.st[static_cast<size_t>(s)].poss * 100 / played)); };
  nlohmann::json fh = {
      {"possession", {{"home", pct(0)}, {"away", 100 - pct(0)}}},
      {"shots_on_target", {{"home", m.st[0].on_target}, {"away", m.st[1].on_target}}},
      {"attacks", {{"home", m.st[0].attacks}, {"away", m.st[1].attacks}}},
      {"dangerous_attacks", {{"home", m.st[0].dangerous}, {"away", m.st[1].dangerous}}},
      {"corners", {{"home", m.st[0].corners}, {"away", m.st[1].corners}}},
  };
  m.first_half = fh.dump();
  m.first_half_at = t;
  for (auto& per_bm : m.odds)
    for (auto& s : per_bm)
      if (const Snap* l = s.latest()) {
        s.ht = *l;
        s.has_ht = true;
      }
}

void World::add_event(Match& m, const std::string& type, int side, const std::string& player,
                      const std::string& detail, int64_t t) {
  int minute = m.minute, extra = 0;
  if (m.phase == Phase::First && minute > 45) {
    extra = minute - 45;
    minute = 45;
  } else if (m.phase == Phase::Second && minute > 90) {
    extra = minute - 90;
    minute = 90;
  }
  m.events.push_back(Event{std::stoll(m.id) * 1000 + (++m.event_seq), minute, extra, type, side, player, detail, t});
}

std::string World::pick_player(Match& m, int side, const char* positions) {
  const Team& team = roster_.team(side == 0 ? m.home : m.away);
  std::vector<const Player*> pool;
  for (const auto& p : team.squad)
    if (std::string(positions).find(p.pos[0]) != std::string::npos) pool.push_back(&p);
  if (pool.empty()) return team.squad.front().name;
  return pool[static_cast<size_t>(m.rng.range(0, static_cast<int>(pool.size()) - 1))]->name;
}

void World::goal(Match& m, int side, int64_t t, bool notify, bool forced) {
  (side == 0 ? m.gh : m.ga)++;
  auto& s = m.st[static_cast<size_t>(side)];
  s.shots++;
  s.on_target++;
  s.xg += forced ? 0.35 : m.rng.uniform(0.2, 0.75);
  if (!forced && m.rng.chance(0.03))
    add_event(m, "OWN_GOAL", side, pick_player(m, 1 - side, "DM"), "Own Goal", t);
  else
    add_event(m, "GOAL", side, pick_player(m, side, "MFFF"), forced ? "Normal Goal" : "Normal Goal", t);
  if (!forced && m.rng.chance(0.03)) m.pending_var = side;
  m.updated = t;
  if (notify && on_live && forced) on_live(m);
}

void World::play_minute(Match& m, int64_t t) {
  Rng& r = m.rng;
  if (m.pending_var >= 0) {
    int side = m.pending_var;
    m.pending_var = -1;
    int& g = side == 0 ? m.gh : m.ga;
    if (g > 0) {
      --g;
      add_event(m, "VAR", side, "", "Goal Disallowed", t);
    }
  }
  double share = std::clamp(0.5 + 0.18 * std::log(m.lam_home / m.lam_away), 0.34, 0.66);
  int diff = m.gh - m.ga;
  if (diff < 0) share += 0.04;
  if (diff > 0) share -= 0.04;
  double p_home = std::clamp(share + r.normal() * 0.07, 0.2, 0.8);
  m.st[0].poss += p_home;
  m.st[1].poss += 1 - p_home;
  for (int s = 0; s < 2; ++s) {
    auto& me = m.st[static_cast<size_t>(s)];
    const auto& them = m.st[static_cast<size_t>(1 - s)];
    int d = s == 0 ? m.gh - m.ga : m.ga - m.gh;
    double f = d < 0 ? 1.18 : d > 0 ? 0.9 : 1.0;
    f *= std::pow(0.7, me.red) * std::pow(1.2, them.red);
    if (m.minute > 75) f *= 1.12;
    double lam = (s == 0 ? m.lam_home : m.lam_away) / 90.0 * f;
    double own_share = s == 0 ? p_home : 1 - p_home;
    me.attacks += r.poisson(1.1 * own_share * 2 * (0.8 + 0.2 * f));
    me.dangerous += r.poisson(0.55 * own_share * 2 * f);
    if (r.chance(0.0011 * f)) {
      add_event(m, "PENALTY", s, pick_player(m, s, "MF"), "Penalty awarded", t);
      if (r.chance(0.78)) {
        (s == 0 ? m.gh : m.ga)++;
        me.shots++;
        me.on_target++;
        me.xg += 0.76;
        add_event(m, "GOAL", s, pick_player(m, s, "F"), "Penalty", t);
      } else {
        me.shots++;
        me.xg += 0.76;
        add_event(m, "PENALTY", s, pick_player(m, s, "F"), "Missed Penalty", t);
      }
    }
    if (r.chance(lam)) goal(m, s, t, false, false);
    if (r.chance(std::min(0.5, lam * 7.5))) {
      me.shots++;
      bool on = r.chance(0.33);
      me.on_target += on;
      me.xg += on ? r.uniform(0.04, 0.2) : r.uniform(0.01, 0.08);
    }
    if (r.chance(m.corner_rate / 90.0 * own_share * (0.85 + 0.15 * f))) {
      me.corners++;
      add_event(m, "CORNER", s, "", "", t);
    }
    if (r.chance(0.12)) me.fouls++;
    if (r.chance(0.022)) me.offsides++;
    if (r.chance(m.minute > 45 ? 0.026 : 0.018)) {
      me.yellow++;
      if (r.chance(0.04)) {
        me.red++;
        add_event(m, "RED_CARD", s, pick_player(m, s, "DM"), "Second Yellow card", t);
      } else {
        add_event(m, "YELLOW_CARD", s, pick_player(m, s, "DMF"), "Yellow Card", t);
      }
    } else if (r.chance(0.0009)) {
      me.red++;
      add_event(m, "RED_CARD", s, pick_player(m, s, "DM"), "Red Card", t);
    }
    if (m.minute >= 46 && me.subs < 5 && r.chance(m.minute > 70 ? 0.1 : 0.045)) {
      me.subs++;
      add_event(m, "SUBSTITUTION", s, pick_player(m, s, "MF"), "Out: " + pick_player(m, s, "DMF"), t);
    }
  }
}

PriceState World::price_state(const Match& m) const {
  PriceState s;
  s.goals_home = m.gh;
  s.goals_away = m.ga;
  s.corners = m.st[0].corners + m.st[1].corners;
  s.in_play = m.live();
  double lh = m.lam_home, la = m.lam_away;
  if (!m.live() && m.phase != Phase::Finished) {
    lh *= std::exp(m.drift);
    la *= std::exp(-m.drift);
  }
  int diff = m.gh - m.ga;
  double fh = (diff < 0 ? 1.18 : diff > 0 ? 0.9 : 1.0) * std::pow(0.7, m.st[0].red) * std::pow(1.2, m.st[1].red);
  double fa = (diff > 0 ? 1.18 : diff < 0 ? 0.9 : 1.0) * std::pow(0.7, m.st[1].red) * std::pow(1.2, m.st[0].red);
  double rest = 1.0, rest1 = 0.45;
  switch (m.phase) {
    case Phase::First: {
      int played = m.minute - 1;
      rest1 = 0.45 * std::max(0.01, (47.0 - played) / 47.0);
      rest = rest1 + 0.55;
      s.ht_goals_home = m.gh;
      s.ht_goals_away = m.ga;
      break;
    }
    case Phase::Half:
      rest1 = 0;
      rest = 0.55;
      s.first_half_open = false;
      break;
    case Phase::Second: {
      int played = m.minute - 1;
      rest1 = 0;
      rest = 0.55 * std::max(0.01, (94.0 - played) / 49.0);
      s.first_half_open = false;
      break;
    }
    case Phase::Finished:
      rest = 0.001;
      rest1 = 0;
      s.first_half_open = false;
      break;
    default:
      fh = fa = 1.0;
  }
  s.lam_home = lh * rest * fh;
  s.lam_away = la * rest * fa;
  s.lam_home_1h = lh * rest1 * fh;
  s.lam_away_1h = la * rest1 * fa;
  s.corners_rest = m.corner_rate * rest;
  return s;
}

void World::capture(Match& m, int bm, int64_t t, bool notify) {
  const bool in_play = m.live();
  if (in_play) {
    if (m.outage_from >= 0 && m.minute >= m.outage_from && m.minute < m.outage_to) return;
    if (bm == m.frozen_bm && m.minute >= m.frozen_from) return;
  } else if (t - m.drift_at >= 30 * kMinute) {
    m.drift += m.rng.normal() * 0.035;
    m.drift_at = t;
  }
  uint64_t key = hash_of(static_cast<uint64_t>(m.phase) * 1000 + static_cast<uint64_t>(m.minute),
                         static_cast<uint64_t>(m.gh * 64 + m.ga) * 4096 +
                             static_cast<uint64_t>(m.st[0].corners + m.st[1].corners) * 16 +
                             static_cast<uint64_t>(m.st[0].red * 4 + m.st[1].red),
                         static_cast<uint64_t>(std::llround(m.drift * 1e6)));
  if (key != m.fair_key) {
    m.fair = fair_prices(price_state(m));
    m.fair_key = key;
  }
  const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
  const bool emit = notify && on_odds && (!wants_odds || wants_odds(m.id));
  for (int mk = 0; mk < kMarkets; ++mk) {
    const Fair& f = m.fair[static_cast<size_t>(mk)];
    if (!f.offered || f.n == 0) continue;
    Snap s;
    s.at = t + m.rng.range(0, 999);
    s.line = static_cast<float>(f.line);
    s.n = static_cast<uint8_t>(f.n);
    // Each bookmaker leans a little its own way on each outcome (fixed per match), so books
    // disagree slightly but prices move only when the match state moves.
    double sum = 0, noisy_sum = 0;
    std::array<double, 3> q{};
    for (int i = 0; i < f.n; ++i) {
      sum += f.p[static_cast<size_t>(i)];
      uint64_t h = hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(bm * 16 + mk),
                           static_cast<uint64_t>(i) + static_cast<uint64_t>(std::llround(f.line * 4)) * 8);
      double lean = (static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5) * 0.03;
      q[static_cast<size_t>(i)] = f.p[static_cast<size_t>(i)] * std::exp(lean);
      noisy_sum += q[static_cast<size_t>(i)];
    }
    for (int i = 0; i < f.n; ++i)
      s.price[static_cast<size_t>(i)] = static_cast<float>(price_of(q[static_cast<size_t>(i)] * sum / noisy_sum, b.margin));
    Series& se = m.odds[static_cast<size_t>(bm)][static_cast<size_t>(mk)];
    if (!se.has_open) {
      se.open = s;
      se.has_open = true;
    }
    if (in_play || t >= m.start) {
      se.live = s;
      se.has_live = true;
    } else {
      se.pre = s;
      se.has_pre = true;
    }
    if (is_main_market(mk)) {
      bool changed = se.history.empty() || se.history.back().line != s.line ||
                     se.history.back().price != s.price;
      if (changed) {
        se.history.push_back(s);
        if (se.history.size() > 400) se.history.erase(se.history.begin() + 1);  // keep the opening
      }
    }
    if (emit) on_odds(m, bm, mk, s);
  }
}

bool World::force_goal(const std::string& id, int side) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  Match& m = *it->second;
  if (!m.live()) return false;
  goal(m, side, now_, true, true);
  for (size_t i = 0; i < m.next_capture.size(); ++i)
    m.next_capture[i] = std::min(m.next_capture[i], now_ + bookmakers()[i].lag_s * 1000);
  return true;
}

bool World::force_status(const std::string& id, const std::string& status) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  Match& m = *it->second;
  const int64_t t = now_;
  if (status == "1H") {
    m.phase = Phase::First;
    m.start = std::min(m.start, t);
    m.minute = std::max(1, std::min(m.minute, 45));
    m.next_step = t + kMinute;
  } else if (status == "HT") {
    if (m.phase == Phase::NS || m.phase == Phase::Unconfirmed) m.start = std::min(m.start, t);
    m.minute = std::max(m.minute, 45);
    enter_half_time(m, t);
    m.phase = Phase::Half;
    m.minute = 45;
    m.next_step = t + 15 * kMinute;
  } else if (status == "2H") {
    if (m.hth < 0) enter_half_time(m, t);
    m.start = std::min(m.start, t);
    m.phase = Phase::Second;
    m.minute = std::max(46, m.minute);
    m.next_step = t + kMinute;
  } else if (status == "FT") {
    if (m.hth < 0) enter_half_time(m, t);
    m.start = std::min(m.start, t);
    m.phase = Phase::Finished;
    m.minute = 90;
    m.next_step = kNever;
  } else if (status == "UNKNOWN") {
    m.phase = Phase::Unconfirmed;
    m.start = t + 10 * kMinute;
    m.next_step = m.start;
  } else if (status == "POSTPONED") {
    m.phase = Phase::Postponed;
    m.next_step = kNever;
  } else {
    return false;
  }
  for (size_t i = 0; i < m.next_capture.size(); ++i)
    m.next_capture[i] = (m.phase == Phase::Finished || m.phase == Phase::Postponed)
                            ? kNever
                            : std::min(m.next_capture[i], t + bookmakers()[i].lag_s * 1000);
  m.updated = t;
  if (on_live) on_live(m);
  return true;
}

}  // namespace ds::world
