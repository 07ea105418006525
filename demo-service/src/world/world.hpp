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

namespace ds::world {

constexpr int64_t kMinute = 60000;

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

struct Snap {
  int64_t at = 0;
  float line = 0;
  uint8_t n = 0;
  std::array<float, 3> price{};
};

struct Series {
  bool has_open = false, has_pre = false, has_live = false, has_ht = false;
  Snap open, pre, live, ht;    // first capture, last pre-match, last in-play, last before half-time
  std::vector<Snap> history;  // main markets only; a new entry when line or prices change
  const Snap* latest() const { return has_live ? &live : has_pre ? &pre : nullptr; }
};

struct Event {
  int64_t id;
  int minute;
  int extra;  // stoppage minute, 0 when none
  std::string type;
  int side;  // 0 home, 1 away
  std::string player;
  std::string detail;
  int64_t at;
};

struct SideStats {
  int shots = 0, on_target = 0, attacks = 0, dangerous = 0, corners = 0, yellow = 0, red = 0, fouls = 0,
      offsides = 0, subs = 0;
  double xg = 0, poss = 0;
};

enum class Phase { NS, Unconfirmed, First, Half, Second, Finished, Postponed };

struct Match {
  int64_t slot = 0;
  std::string id;
  int league = 0, home = 0, away = 0;
  int64_t kickoff = 0;  // scheduled
  int64_t start = 0;    // actual kick-off (later when unconfirmed)
  bool unconfirmed = false, postponed = false;
  std::string jingcai;  // empty when none
  int beidan = 0;       // 0 when none
  double lam_home = 1.4, lam_away = 1.1;  // full-match expectation before kick-off
  double corner_rate = 10.0;

  Phase phase = Phase::NS;
  int minute = 0;  // minute of play being played (1..), 0 before kick-off
  int st1 = 2, st2 = 4;
  int gh = 0, ga = 0;
  int hth = -1, hta = -1;  // half-time score, -1 until half-time
  std::array<SideStats, 2> st{};
  std::string first_half;  // JSON text of the first-half record, empty until half-time
  int64_t first_half_at = 0;
  std::vector<Event> events;
  int64_t next_step = 0;
  int pending_var = -1;  // side whose last goal is under review, -1 none
  // Now and then a bookmaker stops updating in play for a few minutes (at most two episodes).
  struct Lag {
    int bm = -1, from = 0, to = 0;  // minutes [from, to)
  };
  std::array<Lag, 2> lags{};
  double drift = 0;        // team news before kick-off (log scale, home up, away down); known at kick-off
  double shift_home = 0, shift_away = 0;  // news after a steam move (log scale)
  std::vector<int64_t> next_capture;  // per bookmaker
  std::vector<std::array<Series, kMarkets>> odds;  // [bookmaker][market]
  int64_t event_seq = 0;
  int64_t updated = 0;  // last live change (simulated ms)
  Rng rng{1};
  std::vector<uint64_t> fair_key;                  // per bookmaker
  std::vector<std::array<Fair, kMarkets>> fair;    // per bookmaker

  bool live() const { return phase == Phase::First || phase == Phase::Half || phase == Phase::Second; }
  bool lagging(int bm) const {
    for (const auto& l : lags)
      if (l.bm == bm && minute >= l.from && minute < l.to) return true;
    return false;
  }
};

class World {
 public:
  World(uint64_t seed, int matches, int64_t now_ms);

  // Moves the world to simulated time now_ms (never backwards).
  void advance(int64_t now_ms);
  int64_t now() const { return now_; }

  const Roster& roster() const { return roster_; }
  const Match* find(const std::string& id) const;
  std::vector<const Match*> all() const;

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

  // Change notifications (called during advance and forced changes).
  std::function<void(const Match&)> on_live;
  std::function<void(const Match&, int bm, int market, const Snap&)> on_odds;
  // Called with a match's final state just before the world forgets it (hours after its slot).
  std::function<void(const Match&)> on_leave;
  // Asked before building odds notifications for a match (skips work nobody reads).
  std::function<bool(const std::string&)> wants_odds;

 private:
  std::unique_ptr<Match> make_match(int64_t slot);
  void run_match(Match& m, int64_t until, bool notify);
  void step(Match& m, bool notify);
  void play_minute(Match& m, int64_t t);
  void capture(Match& m, int bm, int64_t t, bool notify);
  PriceState price_state(const Match& m, int bm, int64_t t) const;
  void steam_move(Match& m, int64_t t, int books);
  void add_event(Match& m, const std::string& type, int side, const std::string& player, const std::string& detail,
                 int64_t t);
  std::string pick_player(Match& m, int side, const char* positions);
  void enter_half_time(Match& m, int64_t t);
  void goal(Match& m, int side, int64_t t, bool notify, bool forced);
  int64_t slot_kickoff(int64_t slot) const;

  uint64_t seed_;
  int64_t spacing_ms_;
  int64_t past_ms_ = 6 * 60 * kMinute, future_ms_ = 12 * 60 * kMinute;
  int64_t now_ = 0;
  Roster roster_;
  std::map<int64_t, std::unique_ptr<Match>> matches_;  // by slot
  std::map<std::string, Match*> by_id_;
};

// Text helpers shared by the replies.
std::string iso_time(int64_t ms, bool micros);  // "2026-01-05T18:30:00" or with ".123456"
std::string score_text(const Match& m);          // JSON text, empty before kick-off

}  // namespace ds::world
