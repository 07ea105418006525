// Test controls and calibration trials: changes forced from outside the schedule.
#include <algorithm>
#include <limits>

#include "world.hpp"

namespace ds::world {

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int kSharp = 3;  // Pinnacle
}  // namespace

// Unlike a played goal, a forced one makes no steam_move call, so the loop below does the pulling.
// It fails for an unknown id or a match that is not live.
bool World::force_goal(const std::string& id, int side) {
  Match* m = find_mut(id);
  if (!m || !m->live()) return false;
  score_goal(*m, side, now_, GoalKind::Forced);
  // Each book re-prices no later than its own lag: with lag_s at 8 the capture comes at most 8000
  // ms after now_, and an earlier one stays.
  for (size_t i = 0; i < m->next_capture.size(); ++i)
    m->next_capture[i] = std::min(m->next_capture[i], now_ + bookmakers()[i].lag_s * 1000);
  if (on_live) on_live(*m);
  return true;
}

// The shifts are exponents on the scoring rates: +0.2 multiplies one side by about 1.22, -0.1 the
// other by about 0.90. They add up over calls and affect both prices and play.
bool World::steam(const std::string& id, int side) {
  Match* m = find_mut(id);
  if (!m || m->phase == Phase::Finished || m->phase == Phase::Postponed) return false;
  (side == 0 ? m->shift_home : m->shift_away) += 0.2;
  (side == 0 ? m->shift_away : m->shift_home) -= 0.1;
  steam_move(*m, now_, 4);
  return true;
}

bool World::force_status(const std::string& id, const std::string& status) {
  Match* mp = find_mut(id);
  if (!mp) return false;
  Match& m = *mp;
  const int64_t t = now_;
  if (status == "1H") {
    enter_phase(m, Phase::First, t);
  } else if (status == "HT") {
    enter_phase(m, Phase::Half, t);
  } else if (status == "2H") {
    enter_phase(m, Phase::Second, t);
  } else if (status == "FT") {
    enter_phase(m, Phase::Finished, t);
  } else if (status == "UNKNOWN") {
    // Must come before enter_phase, which takes the next step from m.start; kick-off then follows
    // ten minutes later.
    m.start = t + 10 * kMinute;
    enter_phase(m, Phase::Unconfirmed, t);
  } else if (status == "POSTPONED") {
    enter_phase(m, Phase::Postponed, t);
  } else {
    return false;
  }
  // The books re-price the new state soon.
  if (!m.over() && m.phase != Phase::Postponed)
    for (size_t i = 0; i < m.next_capture.size(); ++i)
      m.next_capture[i] = std::min(m.next_capture[i], t + bookmakers()[i].lag_s * 1000);
  m.updated = t;
  if (on_live) on_live(m);
  return true;
}

World::Trial World::trial(int64_t slot) {
  Trial out;
  auto m = make_match(slot);
  if (m->postponed) return out;
  out.played = true;
  const auto sharp = fair_prices(price_state(*m, kSharp, m->kickoff));
  for (size_t b = 0; b < bookmakers().size(); ++b) {
    if (static_cast<int>(b) == kSharp) {
      out.closing.push_back(sharp);
      continue;
    }
    // The sharp book's lines bound the other books' lines, so it is priced first.
    PriceState ps = price_state(*m, static_cast<int>(b), m->kickoff);
    ps.ah_near = sharp[AH].line;
    ps.gl_near = sharp[GL].line;
    out.closing.push_back(fair_prices(ps));
  }
  // With no captures left, run_match plays only the steps and returns once the match is finished.
  for (auto& c : m->next_capture) c = kNever;
  run_match(*m, kNever - 1, false);
  out.gh = m->gh;
  out.ga = m->ga;
  out.reds = m->st[0].red + m->st[1].red;
  return out;
}

}  // namespace ds::world
