/*
 * Simulates a moving window of football matches and the bookmakers' quotes on them. advance moves
 * the clock, creates and drops matches by slot number, and has run_match play each match's due
 * minutes and captures in order of time. step drives the phases and play_minute draws the events;
 * capture turns the score and strengths into prices through price_state. Forced goals, statuses
 * and price moves change the same match state and pull captures forward, so their quotes follow at
 * a later advance. A match draws from its own generator, seeded by world and slot, so adding,
 * removing or reordering a draw changes what follows in it.
 */
#include "world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

namespace ds::world {

namespace {
// Marks a step or capture that will not come; run_match returns when nothing earlier is left.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kHour = 60 * kMinute;
// Goals by time: 45 % in the first half; a half lasts 45 minutes plus its expected stoppage.
constexpr double kShare1 = 0.45;
// The lengths follow the stoppage drawn in make_match: 1 to 4 minutes average 2.5, 2 to 6 average
// 4. Change the two places together, or the goals played no longer add up to the expected ones.
constexpr double kHalf1 = 47.5, kHalf2 = 49.0;
// An index into bookmakers(), so reordering that list would give this role to another book.
constexpr int kSharp = 3;  // Pinnacle
constexpr double kPenaltyShare = 0.12;  // penalties awarded per expected goal
constexpr double kPenaltyScored = 0.78;
constexpr double kVarShare = 0.03;      // open-play goals taken back by VAR

// Team news before kick-off as the market sees it at time t: noise at the opening that gives
// way to what is known at kick-off (m.drift), so the closing prices are the informed ones.
double news_at(const Match& m, int64_t t) {
  // Six hours before kickoff w is 0.5: half of the drift shows, with noise of scale 0.03. At
  // kickoff the noise is gone.
  const int64_t open = m.kickoff - 12 * kHour;
  const double w = std::clamp(static_cast<double>(t - open) / static_cast<double>(12 * kHour), 0.0, 1.0);
  // Seeded by slot and half-hour, not drawn from the match's generator, so books asking within the
  // same half-hour see the same news and asking changes nothing. Times before the opening share
  // bucket 0.
  Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(std::max<int64_t>(0, t - open) / (30 * kMinute)),
                0x6e657773ULL));
  return m.drift * w + r.normal() * 0.06 * (1 - w);
}
}  // namespace

const std::vector<Bookmaker>& bookmakers() {
  // A book's position here is its number in m.odds, m.next_capture, m.fair and the callbacks, so
  // the order matters as much as the values.
  static const std::vector<Bookmaker> list = {
      {"Bet365", 0.050, 0.030, 0.65, 60, 8, false},        {"Crown", 0.040, 0.025, 0.70, 90, 20, false},
      {"Macauslot", 0.060, 0.035, 0.55, 120, 35, false},   {"Pinnacle", 0.025, 0.010, 1.00, 60, 4, false},
      {"William Hill", 0.065, 0.040, 0.50, 120, 45, false}, {"Ladbrokes", 0.060, 0.035, 0.55, 150, 50, false},
      {"Bwin", 0.055, 0.030, 0.60, 120, 30, false},        {"1xBet", 0.045, 0.030, 0.65, 90, 15, false},
      {"Interwetten", 0.070, 0.040, 0.50, 180, 60, true},  {"HKJC", 0.080, 0.035, 0.60, 180, 40, true},
  };
  return list;
}

std::string iso_time(int64_t ms, bool micros) {
  // Negative times round towards the earlier second, so -1 ms belongs to 23:59:59 on the last day
  // of 1969.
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
  // The spacing has to be set before advance, which divides by it. A window of 48 hours with 96
  // matches gives one every 30 minutes; it does not go below one minute.
  spacing_ms_ = std::max<int64_t>(kMinute, (past_ms_ + future_ms_) / matches);
  advance(now_ms);
}

int64_t World::slot_kickoff(int64_t slot) const {
  int64_t t = slot * spacing_ms_;
  // Rounds down to five minutes: with a spacing of 7 minutes, slot 3 falls at minute 21 and kicks
  // off at minute 20. With a spacing under five minutes, neighbouring slots can share a kickoff.
  return t - t % (5 * kMinute);
}

// The pointer is valid until advance drops the match from the window, so callers should not keep
// it across a call.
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
  // Seeded by world and slot alone, so a slot gives the same match whenever it is created, which
  // also lets trial build one outside the window.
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
    // With 4 teams there are 2 pairs and 3 rounds. On day 1, round 1, pair 0 is team 3 against 1
    // and pair 1 is team 2 against 0, so each team plays once.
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
    // On day 1 this swaps pair 0, so team 1 hosts 3. Day 4 repeats the round with day / 3 one
    // higher, which flips the parity, and team 3 hosts 1.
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
    // Going forward 8 hours and back 12 makes the sales day begin at noon in Beijing: a kickoff at
    // 04:00 on Sunday there carries Saturday's name.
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
  // Half of the league's goals, scaled by one side's attack and the other's defence. With 2.8
  // goals and strengths of 1, home expects 1.54 and away 1.162. The clamps keep both above zero,
  // which the logarithm in play_minute needs.
  m.lam_home = std::clamp(g / 2 * h.attack * w.defense * 1.10, 0.35, 3.6);
  m.lam_away = std::clamp(g / 2 * w.attack * h.defense * 0.83, 0.25, 3.2);
  m.drift = r.normal() * 0.14;
  m.corner_rate = r.uniform(8.5, 11.5);
  m.st1 = r.range(1, 4);
  m.st2 = r.range(2, 6);
  const size_t nb = bookmakers().size();
  // The first entry is filled far more often than the others. While m.lagging reports a book,
  // capture skips its in-play quotes.
  for (auto& l : m.lags)
    if (r.chance(&l == &m.lags[0] ? 0.3 : 0.08)) {
      l.bm = r.range(0, static_cast<int>(nb) - 1);
      l.from = r.range(10, 85);
      l.to = l.from + r.range(3, 8);
    }
  m.odds.resize(nb);
  m.next_capture.resize(nb);
  // This key means that no prices are computed yet; capture also tests it before taking over the
  // sharp book's lines.
  m.fair_key.assign(nb, ~0ULL);
  m.fair.resize(nb);
  // Spreads the first quotes: book 3 opens 21 minutes after the twelve-hour mark plus up to 30
  // more.
  for (size_t i = 0; i < nb; ++i)
    m.next_capture[i] = m.kickoff - 12 * kHour + static_cast<int64_t>(i) * 7 * kMinute + r.range(0, 1800) * 1000;
  m.phase = Phase::NS;
  // A postponement becomes known two hours before kickoff. An unconfirmed match has a step at
  // kickoff, to change its phase, and another at its later start.
  m.next_step = m.postponed ? m.kickoff - 2 * kHour : m.unconfirmed ? m.kickoff : m.start;
  return mp;
}

void World::advance(int64_t now_ms) {
  // The clock does not run backwards; an earlier time leaves it where it is.
  now_ = std::max(now_, now_ms);
  const int64_t lo = (now_ - past_ms_) / spacing_ms_ + 1;
  const int64_t hi = (now_ + future_ms_) / spacing_ms_;
  while (!matches_.empty() && matches_.begin()->first < lo) {
    // The match is played up to now first, so that on_leave receives its final state.
    if (on_leave) {
      Match& old = *matches_.begin()->second;
      run_match(old, now_, false);  // a clock jump may skip its last minutes
      on_leave(old);
    }
    // The id is stored in the match itself, so the lookup entry has to go before the match is
    // destroyed.
    by_id_.erase(matches_.begin()->second->id);
    matches_.erase(matches_.begin());
  }
  for (int64_t s = lo; s <= hi; ++s) {
    if (matches_.count(s)) continue;
    auto m = make_match(s);
    // Catches up silently: a match entering the window with a past of quotes or goals builds it
    // without flooding the listeners.
    run_match(*m, now_, false);
    by_id_[m->id] = m.get();
    matches_.emplace(s, std::move(m));
  }
  for (auto& [k, m] : matches_) run_match(*m, now_, true);
}

void World::run_match(Match& m, int64_t until, bool notify) {
  // The guard bounds one call to 100000 steps and captures, even if a schedule stopped moving
  // forward.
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
    // On a tie the match step goes first, so a quote at the same millisecond already prices the
    // new minute.
    if (step_at <= cap_at) {
      step(m, notify);
    } else {
      capture(m, bm, cap_at, notify);
      const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
      int64_t next;
      switch (m.phase) {
        case Phase::NS:
        case Phase::Unconfirmed: {
          // Quotes come about every 90 minutes while kickoff is over three hours away and every 20
          // after that, plus up to five minutes of jitter.
          int64_t period = (m.kickoff - cap_at > 3 * kHour ? 90 : 20) * kMinute + m.rng.range(0, 300) * 1000;
          next = cap_at + period;
          // Keeps the wait from running into play: if the next quote would fall at 18:07 for an
          // 18:00 start, a book with a lag of 8 seconds quotes at 18:00:08 instead.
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
  // The scheduled time, not the clock, dates what happens here, so minutes caught up after a jump
  // keep their proper times.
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
      // The minute has already moved on: with 3 minutes of stoppage, minute 48 is played, the
      // counter reaches 49 and the half ends.
      if (m.minute > 45 + m.st1) {
        // Must come before the minute is set back to 45, because it works out possession from the
        // minutes played.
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
        // Stops the books as well, so run_match has nothing left to do for this match.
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
  // The counter stands one past the last minute played, hence the minus one; the floor of 1 avoids
  // dividing by zero. A possession sum of 26.4 over 48 minutes gives 55 %.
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
  // Keeps each series' latest quote as its half-time one, before later captures replace it. A
  // series without quotes stays unmarked.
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
  // The match number times 1000 plus a counter: the seventh event of match 1234 gets 1234007. Ids
  // stay unique as long as a match has fewer than 1000 events, and the match id must be a number.
  m.events.push_back(Event{std::stoll(m.id) * 1000 + (++m.event_seq), minute, extra, type, side, player, detail, t});
}

std::string World::pick_player(Match& m, int side, const char* positions) {
  const Team& team = roster_.team(side == 0 ? m.home : m.away);
  std::vector<const Player*> pool;
  for (const auto& p : team.squad)
    if (std::string(positions).find(p.pos[0]) != std::string::npos) pool.push_back(&p);
  // The fallback draws no random number and needs a squad with at least one player.
  if (pool.empty()) return team.squad.front().name;
  return pool[static_cast<size_t>(m.rng.range(0, static_cast<int>(pool.size()) - 1))]->name;
}

// A forced goal has a fixed xg, is neither an own goal nor taken back, and reports itself at once.
// Goals from play are reported by step when the minute is done. The side must be 0 or 1, as it
// indexes m.st.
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
  // The score stands for now; the next play_minute takes the goal back and adds the VAR event.
  if (!forced && m.rng.chance(kVarShare)) m.pending_var = side;
  m.updated = t;
  if (notify && on_live && forced) on_live(m);
}

void World::play_minute(Match& m, int64_t t) {
  Rng& r = m.rng;
  if (m.pending_var >= 0) {
    int side = m.pending_var;
    m.pending_var = -1;
    int& g = side == 0 ? m.gh : m.ga;
    // The score may not go below zero.
    if (g > 0) {
      --g;
      add_event(m, "VAR", side, "", "Goal Disallowed", t);
    }
  }
  // Equal strengths give 0.5 and a home side twice as strong 0.5 + 0.18 * 0.693, about 0.62. The
  // side behind then gets a little more of the ball.
  double share = std::clamp(0.5 + 0.18 * std::log(m.lam_home / m.lam_away), 0.34, 0.66);
  const int diff = m.gh - m.ga;  // the score at the start of the minute sets both sides' rates
  if (diff < 0) share += 0.04;
  if (diff > 0) share -= 0.04;
  double p_home = std::clamp(share + r.normal() * 0.07, 0.2, 0.8);
  m.st[0].poss += p_home;
  m.st[1].poss += 1 - p_home;
  // Over the expected length of both halves these rates add up to 1, so a match yields its lam
  // values before score, cards and drift: 0.45 / 47.5 is about 0.0095 a minute.
  const double per_minute = m.phase == Phase::First ? kShare1 / kHalf1 : (1 - kShare1) / kHalf2;
  for (int s = 0; s < 2; ++s) {
    auto& me = m.st[static_cast<size_t>(s)];
    const auto& them = m.st[static_cast<size_t>(1 - s)];
    // A red card costs 30 % of a side's own rate and adds 20 % to the other's. price_state uses
    // the same two factors; change them together, or quotes and play drift apart.
    double f = score_factor(s == 0 ? diff : -diff) * std::pow(0.7, me.red) * std::pow(1.2, them.red);
    double strength = s == 0 ? m.lam_home * std::exp(m.drift + m.shift_home) : m.lam_away * std::exp(-m.drift + m.shift_away);
    double lam = strength * per_minute * f;  // expected goals this minute, penalties included
    double own_share = s == 0 ? p_home : 1 - p_home;
    me.attacks += r.poisson(1.1 * own_share * 2 * (0.8 + 0.2 * f));
    me.dangerous += r.poisson(0.55 * own_share * 2 * f);
    // Scored penalties bring 0.12 * 0.78 = 0.0936 of lam. Open play below is drawn at 0.9064 /
    // 0.97, about 0.934, and loses 3 % to VAR, which leaves 0.9064. Together that is lam again.
    if (r.chance(lam * kPenaltyShare)) {
      add_event(m, "PENALTY", s, pick_player(m, s, "MF"), "Penalty awarded", t);
      if (r.chance(kPenaltyScored)) {
        (s == 0 ? m.gh : m.ga)++;
        me.shots++;
        me.on_target++;
        me.xg += 0.76;
        add_event(m, "GOAL", s, pick_player(m, s, "F"), "Penalty", t);
        steam_move(m, t, r.range(2, 4));
      } else {
        me.shots++;
        me.xg += 0.76;
        add_event(m, "PENALTY", s, pick_player(m, s, "F"), "Missed Penalty", t);
      }
    }
    // Open play makes up the rest; VAR takes a few back, so they are scored a little more often.
    if (r.chance(lam * (1 - kPenaltyShare * kPenaltyScored) / (1 - kVarShare))) {
      goal(m, s, t, false, false);
      steam_move(m, t, r.range(2, 4));
    }
    // Shots that do not score; goals and penalties have counted their own above. The cap holds the
    // chance at one half when lam is large.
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
      // A second yellow counts as a yellow and a red, but is logged as one event.
      if (r.chance(0.02)) {
        me.red++;
        add_event(m, "RED_CARD", s, pick_player(m, s, "DM"), "Second Yellow card", t);
        steam_move(m, t, r.range(2, 4));
      } else {
        add_event(m, "YELLOW_CARD", s, pick_player(m, s, "DMF"), "Yellow Card", t);
      }
    } else if (r.chance(0.00045)) {
      me.red++;
      add_event(m, "RED_CARD", s, pick_player(m, s, "DM"), "Red Card", t);
      steam_move(m, t, r.range(2, 4));
    }
    if (m.minute >= 46 && me.subs < 5 && r.chance(m.minute > 70 ? 0.1 : 0.045)) {
      me.subs++;
      add_event(m, "SUBSTITUTION", s, pick_player(m, s, "MF"), "Out: " + pick_player(m, s, "DMF"), t);
    }
  }
}

PriceState World::price_state(const Match& m, int bm, int64_t t) const {
  PriceState s;
  s.goals_home = m.gh;
  s.goals_away = m.ga;
  s.corners = m.st[0].corners + m.st[1].corners;
  s.in_play = m.live();
  // Once play has begun the drift is fully known; until then the view depends on the time t.
  const bool started = m.live() || m.phase == Phase::Finished;
  double news = started ? m.drift : news_at(m, t);
  if (bm >= 0) news *= bookmakers()[static_cast<size_t>(bm)].insight;  // soft books price part of it
  double lh = m.lam_home * std::exp(news + m.shift_home), la = m.lam_away * std::exp(-news + m.shift_away);
  if (bm >= 0) {  // the book's own view of the teams, fixed for the match
    const double e = bookmakers()[static_cast<size_t>(bm)].error;
    // Its own generator, seeded by match and book, gives the same error at each call. Drawing from
    // m.rng is not possible here, as the match is const.
    Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(bm), 0x626f6f6bULL));
    lh *= std::exp(e * r.normal());
    la *= std::exp(e * r.normal());
  }
  lh *= std::pow(0.7, m.st[0].red) * std::pow(1.2, m.st[1].red);
  la *= std::pow(0.7, m.st[1].red) * std::pow(1.2, m.st[0].red);
  // Minutes left in each half. At minute 21, m1 is 47.5 - 20 = 27.5, so left1 is 0.45 * 27.5 /
  // 47.5, about 0.26. The floor of half a minute keeps a half open in long stoppage.
  double m1 = kHalf1, m2 = kHalf2;
  switch (m.phase) {
    case Phase::First:
      m1 = std::max(0.5, kHalf1 - (m.minute - 1));
      s.ht_goals_home = m.gh;
      s.ht_goals_away = m.ga;
      break;
    case Phase::Half: m1 = 0; break;
    case Phase::Second: m1 = 0, m2 = std::max(0.5, kHalf2 - (m.minute - 46)); break;
    case Phase::Finished: m1 = 0, m2 = 0; break;
    default: break;
  }
  s.first_half_open = m1 > 0;
  s.minutes_1h = m1;
  s.minutes_2h = m2;
  // Before kick-off the two shares add up to 1, so the full expected goals are priced.
  const double left1 = kShare1 * m1 / kHalf1, left2 = (1 - kShare1) * m2 / kHalf2;
  s.lam_home_1h = lh * left1;
  s.lam_away_1h = la * left1;
  s.lam_home = lh * (left1 + left2);
  s.lam_away = la * (left1 + left2);
  s.corners_rest = m.corner_rate * (left1 + left2);
  return s;
}

void World::steam_move(Match& m, int64_t t, int books) {
  // The sharp book moves first, a few others within half a minute; the rest at their own pace.
  // A match nobody prices any more (over, or a calibration trial) has no captures to pull.
  if (m.next_capture.empty() || m.next_capture[kSharp] == kNever) return;
  const int nb = static_cast<int>(m.next_capture.size());
  // Can bring a capture forward but not put it off.
  auto pull = [&](int b, int64_t at) {
    m.next_capture[static_cast<size_t>(b)] = std::min(m.next_capture[static_cast<size_t>(b)], at);
  };
  pull(kSharp, t + m.rng.range(2, 6) * 1000);
  for (int k = 0, guard = 0; k < books && guard < 50; ++guard) {
    int b = m.rng.range(0, nb - 1);
    // Books due within 30 seconds are passed over and not counted, so the wanted number is really
    // pulled. The guard ends the search after 50 tries when too few others remain.
    if (b == kSharp || m.next_capture[static_cast<size_t>(b)] <= t + 30000) continue;
    pull(b, t + m.rng.range(6, 25) * 1000);
    ++k;
  }
}

void World::capture(Match& m, int bm, int64_t t, bool notify) {
  const bool in_play = m.live();
  // A lagging book captures nothing: its last snapshot keeps its capture time.
  if (in_play && m.lagging(bm)) return;
  PriceState ps = price_state(m, bm, t);
  if (bm != kSharp && m.fair_key[kSharp] != ~0ULL) {  // books follow the sharp book's lines
    ps.ah_near = m.fair[kSharp][AH].line;
    ps.gl_near = m.fair[kSharp][GL].line;
  }
  // The key covers what fair_prices depends on, so unchanged states reuse the stored prices. A new
  // input to PriceState that can change within a match has to join it, or old prices would be
  // served. The 64 keeps negative handicaps above zero: -1.25 becomes 59.
  uint64_t key = hash_of(static_cast<uint64_t>(m.phase) * 1000 + static_cast<uint64_t>(m.minute),
                         static_cast<uint64_t>(m.gh * 64 + m.ga) * 4096 +
                             static_cast<uint64_t>(m.st[0].corners + m.st[1].corners) * 16 +
                             static_cast<uint64_t>(m.st[0].red * 4 + m.st[1].red),
                         static_cast<uint64_t>(std::llround(ps.lam_home * 1e6)) * 1000003ULL +
                             static_cast<uint64_t>(std::llround(ps.lam_away * 1e6)) +
                             (std::isnan(ps.ah_near) ? 0 : static_cast<uint64_t>(std::llround(ps.ah_near * 4 + 64)) << 48) +
                             (std::isnan(ps.gl_near) ? 0 : static_cast<uint64_t>(std::llround(ps.gl_near * 4)) << 56));
  auto& fair = m.fair[static_cast<size_t>(bm)];
  if (key != m.fair_key[static_cast<size_t>(bm)]) {
    fair = fair_prices(ps);
    m.fair_key[static_cast<size_t>(bm)] = key;
  }
  const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
  // Affects the callback alone: snapshots are stored even when nobody wants them.
  const bool emit = notify && on_odds && (!wants_odds || wants_odds(m.id));
  for (int mk = 0; mk < kMarkets; ++mk) {
    const Fair& f = fair[static_cast<size_t>(mk)];
    if (!f.offered || f.n == 0) continue;
    Snap s;
    s.at = t + m.rng.range(0, 999);
    s.line = static_cast<float>(f.line);
    s.n = static_cast<uint8_t>(f.n);
    for (int i = 0; i < f.n; ++i)
      s.price[static_cast<size_t>(i)] = static_cast<float>(price_of(f.p[static_cast<size_t>(i)], b.margin));
    Series& se = m.odds[static_cast<size_t>(bm)][static_cast<size_t>(mk)];
    // Set once and not replaced, so the opening survives for the replies that compare against it.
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
    // Side markets keep no history. For main ones a quote with the same line and prices adds no
    // point, though it is still stored and sent.
    if (is_main_market(mk)) {
      bool changed = se.history.empty() || se.history.back().line != s.line ||
                     se.history.back().price != s.price;
      if (changed) {
        se.history.push_back(s);
        // Dropping the second entry leaves the opening and the 399 newest changes.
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
  // The quotes are due after each book's lag, counted from the clock, so they appear once advance
  // passes that time.
  for (size_t i = 0; i < m.next_capture.size(); ++i)
    m.next_capture[i] = std::min(m.next_capture[i], now_ + bookmakers()[i].lag_s * 1000);
  return true;
}

// The shifts feed both play_minute and price_state, so goals and prices move together: one side's
// rate grows by exp(0.2), about 1.22, the other's shrinks to about 0.90. Repeated calls add up.
bool World::steam(const std::string& id, int side) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  Match& m = *it->second;
  if (m.phase == Phase::Finished || m.phase == Phase::Postponed) return false;
  (side == 0 ? m.shift_home : m.shift_away) += 0.2;
  (side == 0 ? m.shift_away : m.shift_home) -= 0.1;
  steam_move(m, now_, 4);
  return true;
}

// Plays a match outside the window and without callbacks. The closing prices are taken before it
// runs, while the phase is still NS.
World::Trial World::trial(int64_t slot) {
  Trial out;
  auto m = make_match(slot);
  if (m->postponed) return out;
  out.played = true;
  // The sharp book comes first because the others are priced near its lines, as in capture.
  const auto sharp = fair_prices(price_state(*m, kSharp, m->kickoff));
  for (size_t b = 0; b < bookmakers().size(); ++b) {
    if (static_cast<int>(b) == kSharp) {
      out.closing.push_back(sharp);
      continue;
    }
    PriceState ps = price_state(*m, static_cast<int>(b), m->kickoff);
    ps.ah_near = sharp[AH].line;
    ps.gl_near = sharp[GL].line;
    out.closing.push_back(fair_prices(ps));
  }
  // With the books parked just the match steps run and steam_move returns at once. The limit below
  // kNever lets the match play to its end.
  for (auto& c : m->next_capture) c = kNever;
  run_match(*m, kNever - 1, false);
  out.gh = m->gh;
  out.ga = m->ga;
  out.reds = m->st[0].red + m->st[1].red;
  return out;
}

// An unknown status returns false before anything is changed; a known one takes effect at the
// clock's time and is reported at once.
bool World::force_status(const std::string& id, const std::string& status) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  Match& m = *it->second;
  const int64_t t = now_;
  if (status == "1H") {
    m.phase = Phase::First;
    // Brings a future start back to now, so capture files the next quotes as live.
    m.start = std::min(m.start, t);
    m.minute = std::max(1, std::min(m.minute, 45));
    m.next_step = t + kMinute;
  } else if (status == "HT") {
    if (m.phase == Phase::NS || m.phase == Phase::Unconfirmed) m.start = std::min(m.start, t);
    m.minute = std::max(m.minute, 45);
    // Has to run before the minute is reset, as in step, and replaces a half-time score recorded
    // earlier.
    enter_half_time(m, t);
    m.phase = Phase::Half;
    m.minute = 45;
    m.next_step = t + 15 * kMinute;
  } else if (status == "2H") {
    // Coming straight from an earlier phase, the present score becomes the half-time score; one
    // already recorded is kept. FT does the same.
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
  // Ends the quotes of a match that is over or put off. Otherwise each book requotes after its
  // lag, which also wakes books that were parked when a finished match is reopened.
  for (size_t i = 0; i < m.next_capture.size(); ++i)
    m.next_capture[i] = (m.phase == Phase::Finished || m.phase == Phase::Postponed)
                            ? kNever
                            : std::min(m.next_capture[i], t + bookmakers()[i].lag_s * 1000);
  m.updated = t;
  if (on_live) on_live(m);
  return true;
}

}  // namespace ds::world
