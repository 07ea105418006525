#pragma once
// The simulated football world: a rolling schedule of matches generated from the seed,
// each simulated minute by minute, with bookmaker prices captured over time.
// Everything is a function of (seed, simulated time), except what test controls force.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "names.hpp"
#include "pricing.hpp"
#include "rng.hpp"
#include "source.hpp"
#include "state.hpp"

namespace ds::world {

// A simulated bookmaker: how it prices and how often it captures in play.
struct Bookmaker {
  const char* name;
  double margin;
  double error;         // spread of its own view of the teams (log scale)
  double insight;       // share of the team news before kick-off that its prices take in (sharp: 1)
  int inplay_period_s;  // seconds between in-play captures
  int lag_s;            // offset of its captures after the minute
  bool extended;        // listed only with bookmakers=all
};
const std::vector<Bookmaker>& bookmakers();
// The simulation's bookmakers and markets, in the order of bookmakers() and of Market.
std::shared_ptr<const Catalog> sim_catalog();

// A simulated match: the observable state and what the simulation keeps to play it on.
struct Match : MatchState {
  int64_t slot = 0;
  bool unconfirmed = false, postponed = false;
  double lam_home = 1.4, lam_away = 1.1;  // full-match expectation before kick-off
  double corner_rate = 10.0;
  int st1 = 2, st2 = 4;  // stoppage minutes of each half
  int64_t next_step = 0;
  int pending_var = -1;  // side whose last goal is under review, -1 none
  // Now and then a bookmaker stops updating in play for a few minutes (at most two episodes).
  struct Lag {
    int bm = -1, from = 0, to = 0;  // minutes [from, to)
  };
  std::array<Lag, 2> lags{};
  double drift = 0;  // team news before kick-off (log scale, home up, away down); known at kick-off
  double shift_home = 0, shift_away = 0;  // news after a steam move (log scale)
  std::vector<int64_t> next_capture;      // per bookmaker
  int64_t event_seq = 0;
  Rng rng{1};
  std::vector<uint64_t> fair_key;                // per bookmaker
  std::vector<std::array<Fair, kMarkets>> fair;  // per bookmaker

  bool lagging(int bm) const {
    for (const auto& l : lags)
      if (l.bm == bm && minute >= l.from && minute < l.to) return true;
    return false;
  }
};

class World : public Source {
 public:
  World(uint64_t seed, int matches, int64_t now_ms);

  // Moves the world to simulated time now_ms (never backwards).
  void advance(int64_t now_ms) override;
  int64_t now() const override { return now_; }

  const Roster& roster() const { return roster_; }
  const Match* find(const std::string& id) const override;
  std::vector<const Match*> all() const;
  std::vector<const MatchState*> matches() const override;

  std::vector<PastMatch> meetings(const MatchState& m) const override;
  std::vector<PastMatch> recent_form(const MatchState& m, int side) const override;
  GoalTiming goal_timing(const MatchState& m, int window) const override;
  Lineups lineups(const MatchState& m) const override;
  std::vector<IntelItem> intel(const MatchState& m) const override;
  SourceInfo info() const override;
  World* simulation() override { return this; }

  // Test controls.
  bool force_goal(const std::string& id, int side);
  bool force_status(const std::string& id, const std::string& status);
  // News that makes one side stronger: the sharp book re-prices within seconds and several
  // others follow within half a minute (a steam move). False for an unknown or finished match.
  bool steam(const std::string& id, int side);

  // One match of the schedule played from its slot to the end with no clock, no notifications
  // and no captures: the result and every bookmaker's fair prices at kick-off (calibration).
  struct Trial {
    bool played = false;  // false for a postponed match
    int gh = 0, ga = 0, reds = 0;
    std::vector<std::array<Fair, kMarkets>> closing;  // per bookmaker
  };
  Trial trial(int64_t slot);

 private:
  // Schedule.
  std::unique_ptr<Match> make_match(int64_t slot);
  int64_t slot_kickoff(int64_t slot) const;
  Match* find_mut(const std::string& id);
  // Match engine.
  void run_match(Match& m, int64_t until, bool notify);
  void step(Match& m, bool notify);
  void enter_phase(Match& m, Phase p, int64_t t);
  void play_minute(Match& m, int64_t t);
  enum class GoalKind { OpenPlay, Penalty, Forced };
  void score_goal(Match& m, int side, int64_t t, GoalKind kind);
  void add_event(Match& m, const std::string& type, int side, const std::string& player, const std::string& detail,
                 int64_t t);
  std::string pick_player(Match& m, int side, const char* positions);
  // Market and prices.
  void capture(Match& m, int bm, int64_t t, bool notify);
  int64_t next_capture_after(Match& m, int bm, int64_t t);
  PriceState price_state(const Match& m, int bm, int64_t t) const;
  void steam_move(Match& m, int64_t t, int books);
  // Reference data.
  std::pair<int, int> past_score(int home, int away, uint64_t key) const;
  PastMatch past_fixture(int team, int64_t week) const;
  int64_t last_past_week(const MatchState& m) const;

  uint64_t seed_;
  int64_t spacing_ms_;
  int64_t past_ms_ = 6 * 60 * kMinute, future_ms_ = 12 * 60 * kMinute;
  int64_t now_ = 0;
  Roster roster_;
  std::map<int64_t, std::unique_ptr<Match>> matches_;  // by slot
  std::map<std::string, Match*> by_id_;
};

}  // namespace ds::world
