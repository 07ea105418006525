#pragma once
// Published analyses of the demo world: invented authors, and the analyses generated for a
// match (deterministic from the match id), with settlement of their picks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace ds::commerce {

inline constexpr const char* kPlatformAnalystId = "7000000000000000901";

// What commerce needs to know about a match; filled from the simulated world (or a test
// fixture).
struct MatchInfo {
  enum class State { Upcoming, Live, Finished, Postponed, Cancelled };
  std::string id;
  std::string home, home_i18n, away, away_i18n, league, league_i18n;
  int64_t kickoff_ms = 0;
  State state = State::Upcoming;
  int home_goals = 0, away_goals = 0;
  int ht_home = -1, ht_away = -1;  // -1 until half-time
  int corners = -1, cards = -1;    // totals; -1 when unknown
};

const char* state_name(MatchInfo::State s);
std::optional<MatchInfo::State> parse_state(const std::string& s);

struct Author {
  std::string id, nickname, avatar, cert_level;
  std::optional<int> win_rate_bps;
  json tags;                 // array of {tagLabel, tagCode, scope, confidence?}
  json highlight;            // object or null
};
const std::vector<Author>& authors();

// The pick of an analysis, enough to settle it against the final result.
struct Pick {
  std::string market;  // "1X2", "AH", "OU", "CORNERS", "CARDS", "BTTS", "HT1X2", "NONE"
  int side = 0;        // 1X2: 0 home, 1 draw, 2 away; AH: 0 home, 2 away; OU-like: 0 over, 2 under; BTTS: 0 yes, 2 no
  double line = 0;     // handicap for the home side (AH) or total line
};

struct Analysis {
  std::string id;
  std::string match_id;
  int author = 0;               // index into authors()
  std::string type;             // market type code as published
  std::string selection_label;  // the pick text
  std::optional<std::string> handicap_line;
  std::string reason;
  std::optional<int64_t> price_cents;  // nullopt: price being refreshed
  std::optional<int> stock;            // nullopt: unlimited
  int sold_base = 0;
  int64_t published_ms = 0;
  Pick pick;
  std::string fallback_outcome;  // used when the pick cannot be settled from the result
};

// 0..5 analyses for a match, the same every time for the same match id.
std::vector<Analysis> generate(const MatchInfo& m);

// "WON", "LOST", "VOID", "HALF_WON", "HALF_LOST", or "" when the result does not decide it.
std::string settle(const Pick& p, const MatchInfo& m);
// Settles value + line (above 0 wins, 0 is void); a quarter line is split into the two
// neighbouring half lines, each carrying half the stake.
std::string settle_line(double value, double line);

std::string json_pick(const Pick& p);
Pick parse_pick(const std::string& text);

}  // namespace ds::commerce
