// The match engine: a match played minute by minute, its phases, goals, cards and corners.
#include <algorithm>
#include <cmath>
#include <limits>

#include "world.hpp"

namespace ds::world {

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// Goals by time: 45 % in the first half; a half lasts 45 minutes plus its expected stoppage.
constexpr double kShare1 = 0.45;
constexpr double kHalf1 = 47.5, kHalf2 = 49.0;
constexpr double kPenaltyShare = 0.12;  // penalties awarded per expected goal
constexpr double kPenaltyScored = 0.78;
constexpr double kVarShare = 0.03;  // open-play goals taken back by VAR
}  // namespace

// Merges two timelines, the match's next step and the earliest capture of any book, and handles
// whichever is due first until both lie after `until`. Something due exactly at `until` is still
// handled. Kick-off, goals and cards may pull captures forward, so both times are read again on
// each pass.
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
    // On a tie the step goes first, so a capture in the same millisecond prices the score after
    // that minute.
    if (step_at <= cap_at) {
      step(m, notify);
    } else {
      capture(m, bm, cap_at, notify);
      // The capture does not move its own due time; without this line the same capture would
      // repeat until the guard runs out.
      m.next_capture[static_cast<size_t>(bm)] = next_capture_after(m, bm, cap_at);
    }
  }
}

void World::step(Match& m, bool notify) {
  const int64_t t = m.next_step;
  switch (m.phase) {
    case Phase::NS:
      if (m.postponed) {
        enter_phase(m, Phase::Postponed, t);
        break;
      }
      // An unconfirmed match waits in that phase until m.start, where the next step kicks it off.
      // Any other match falls through and kicks off now.
      if (m.unconfirmed && t < m.start) {
        enter_phase(m, Phase::Unconfirmed, t);
        break;
      }
      [[fallthrough]];
    case Phase::Unconfirmed:
      enter_phase(m, Phase::First, t);
      break;
    case Phase::First:
      play_minute(m, t);
      ++m.minute;
      // m.minute is the minute about to be played. With st1 at 3, minutes 1 to 48 are played, and
      // the increment to 49 ends the half.
      if (m.minute > 45 + m.st1)
        enter_phase(m, Phase::Half, t);
      else
        m.next_step = t + kMinute;
      break;
    case Phase::Half:
      enter_phase(m, Phase::Second, t);
      break;
    case Phase::Second:
      play_minute(m, t);
      ++m.minute;
      if (m.minute > 90 + m.st2)
        enter_phase(m, Phase::Finished, t);
      else
        m.next_step = t + kMinute;
      break;
    default:
      m.next_step = kNever;
      // Returns before the update time and the callback, since nothing in the match changed.
      return;
  }
  m.updated = t;
  if (notify && on_live) on_live(m);
}

// Everything that comes with entering a phase, from the schedule or a test control.
void World::enter_phase(Match& m, Phase p, int64_t t) {
  const bool in_play = p == Phase::First || p == Phase::Half || p == Phase::Second || p == Phase::Finished;
  if (in_play) {
    // A phase forced before the planned start pulls the start back to t. A later phase never moves
    // it forward, so captures after it still count as live prices.
    m.start = std::min(m.start, t);
    m.stats_known = true;
  }
  // The first half's figures and prices are recorded when it ends, or when a later phase is
  // forced without it.
  if (p == Phase::Half || ((p == Phase::Second || p == Phase::Finished) && m.hth < 0)) {
    m.hth = m.gh;
    m.hta = m.ga;
    m.record_first_half(t);
    for (auto& per_bm : m.odds)
      for (auto& s : per_bm)
        if (const Snap* l = s.latest()) {
          s.ht = *l;
          s.has_ht = true;
        }
  }
  m.phase = p;
  switch (p) {
    case Phase::First:
      // A match forced back here from minute 70 resumes at 45, and one that has not begun starts
      // at 1. The first minute is played one minute after t.
      m.minute = std::clamp(m.minute, 1, 45);
      m.next_step = t + kMinute;
      break;
    case Phase::Half:
      m.minute = 45;
      m.next_step = t + 15 * kMinute;
      break;
    case Phase::Second:
      // After the break 45 becomes 46; a count already past 46 is kept.
      m.minute = std::max(46, m.minute);
      m.next_step = t + kMinute;
      break;
    case Phase::Unconfirmed:
      m.next_step = m.start;
      break;
    case Phase::Finished:
      m.minute = 90;
      [[fallthrough]];
    default:  // over: no more play and no more prices
      // With the step and all captures at kNever, run_match has nothing left to do and returns.
      m.next_step = kNever;
      for (auto& c : m.next_capture) c = kNever;
  }
}

void World::add_event(Match& m, const std::string& type, int side, const std::string& player, const std::string& detail,
                      int64_t t) {
  // Stoppage time is split off by phase: minute 48 is 45+3 in the first half but plain 48 in the
  // second.
  int minute = m.minute, extra = 0;
  if (m.phase == Phase::First && minute > 45) {
    extra = minute - 45;
    minute = 45;
  } else if (m.phase == Phase::Second && minute > 90) {
    extra = minute - 90;
    minute = 90;
  }
  // The event id is the match id times 1000 plus a running number, so match 57 gives 57001, 57002
  // and so on. The match id must be numeric, or std::stoll throws.
  m.events.push_back(Event{std::stoll(m.id) * 1000 + (++m.event_seq), minute, extra, type, side, player, detail, t});
}

// Draws evenly from the squad members whose first position letter occurs in `positions`. If none
// fits, the first squad member is used, so a squad must not be empty.
std::string World::pick_player(Match& m, int side, const char* positions) {
  const Team& team = roster_.team(side == 0 ? m.home : m.away);
  std::vector<const Player*> pool;
  for (const auto& p : team.squad)
    if (std::string(positions).find(p.pos[0]) != std::string::npos) pool.push_back(&p);
  if (pool.empty()) return team.squad.front().name;
  return pool[static_cast<size_t>(m.rng.range(0, static_cast<int>(pool.size()) - 1))]->name;
}

// The one way a goal is scored; a played goal (not a forced one) sets the market moving.
void World::score_goal(Match& m, int side, int64_t t, GoalKind kind) {
  (side == 0 ? m.gh : m.ga)++;
  // `side` is the side that gains the goal. For an own goal the statistics still go to it, while
  // the player comes from the other side.
  auto& s = m.st[static_cast<size_t>(side)];
  s.shots++;
  s.on_target++;
  s.xg += kind == GoalKind::Penalty ? 0.76 : kind == GoalKind::Forced ? 0.35 : m.rng.uniform(0.2, 0.75);
  if (kind == GoalKind::Penalty)
    add_event(m, "GOAL", side, pick_player(m, side, "F"), "Penalty", t);
  else if (kind == GoalKind::OpenPlay && m.rng.chance(0.03))
    add_event(m, "OWN_GOAL", side, pick_player(m, 1 - side, "DM"), "Own Goal", t);
  else
    add_event(m, "GOAL", side, pick_player(m, side, "MFFF"), "Normal Goal", t);
  // The goal counts for now; play_minute takes it back at the start of the next minute played.
  if (kind == GoalKind::OpenPlay && m.rng.chance(kVarShare)) m.pending_var = side;
  m.updated = t;
  // A forced goal leaves the captures to force_goal, which pulls every book by its lag.
  if (kind != GoalKind::Forced) steam_move(m, t, m.rng.range(2, 4));
}

void World::play_minute(Match& m, int64_t t) {
  Rng& r = m.rng;
  // Done before the score is read below, so this minute's rates already use the corrected score.
  if (m.pending_var >= 0) {
    int side = m.pending_var;
    m.pending_var = -1;
    int& g = side == 0 ? m.gh : m.ga;
    if (g > 0) {
      --g;
      add_event(m, "VAR", side, "", "Goal Disallowed", t);
    }
  }
  // Equal teams give 0.5; a home rate twice the away rate gives 0.5 + 0.18 * 0.693, about 0.62.
  // The side behind then gets a little more of the ball.
  double share = std::clamp(0.5 + 0.18 * std::log(m.lam_home / m.lam_away), 0.34, 0.66);
  const int diff = m.gh - m.ga;  // the score at the start of the minute sets both sides' rates
  if (diff < 0) share += 0.04;
  if (diff > 0) share -= 0.04;
  double p_home = std::clamp(share + r.normal() * 0.07, 0.2, 0.8);
  // The two additions sum to 1 each minute, so a side's possession is its sum divided by both
  // sums.
  m.st[0].poss += p_home;
  m.st[1].poss += 1 - p_home;
  // About 0.0095 of a match's goals per minute in the first half (0.45 / 47.5) and 0.0112 in the
  // second (0.55 / 49).
  const double per_minute = m.phase == Phase::First ? kShare1 / kHalf1 : (1 - kShare1) / kHalf2;
  for (int s = 0; s < 2; ++s) {
    auto& me = m.st[static_cast<size_t>(s)];
    const auto& them = m.st[static_cast<size_t>(1 - s)];
    // A side that leads with one man sent off plays at 0.9 * 0.7 = 0.63 of its rate. price_state
    // uses the same card factors, so change both together.
    double f = score_factor(s == 0 ? diff : -diff) * std::pow(0.7, me.red) * std::pow(1.2, them.red);
    double strength =
        s == 0 ? m.lam_home * std::exp(m.drift + m.shift_home) : m.lam_away * std::exp(-m.drift + m.shift_away);
    double lam = strength * per_minute * f;  // expected goals this minute, penalties included
    double own_share = s == 0 ? p_home : 1 - p_home;
    me.attacks += r.poisson(1.1 * own_share * 2 * (0.8 + 0.2 * f));
    me.dangerous += r.poisson(0.55 * own_share * 2 * f);
    // Penalties bring 0.12 * 0.78 = 0.0936 of the expected goals; the open-play chance below is
    // reduced by that share to keep the total at lam.
    if (r.chance(lam * kPenaltyShare)) {
      add_event(m, "PENALTY", s, pick_player(m, s, "MF"), "Penalty awarded", t);
      if (r.chance(kPenaltyScored)) {
        score_goal(m, s, t, GoalKind::Penalty);
      } else {
        me.shots++;
        me.xg += 0.76;
        add_event(m, "PENALTY", s, pick_player(m, s, "F"), "Missed Penalty", t);
      }
    }
    // Open play makes up the rest; VAR takes a few back, so they are scored a little more often.
    if (r.chance(lam * (1 - kPenaltyShare * kPenaltyScored) / (1 - kVarShare))) score_goal(m, s, t, GoalKind::OpenPlay);
    // Shots that are not goals: a lam of 0.0142 gives a chance of about 0.11 in this minute.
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
      if (r.chance(0.02)) {
        me.red++;
        add_event(m, "RED_CARD", s, pick_player(m, s, "DM"), "Second Yellow card", t);
        steam_move(m, t, r.range(2, 4));
      } else {
        add_event(m, "YELLOW_CARD", s, pick_player(m, s, "DMF"), "Yellow Card", t);
      }
    } else if (r.chance(0.00045)) {
      // Reached only when no yellow was drawn, so a side gets at most one card a minute.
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

}  // namespace ds::world
