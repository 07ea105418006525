#pragma once
// The observable state of matches: what the replies and the feed show, whoever fills it (the
// simulation or a data provider). Names, not roster indices; times in milliseconds since the
// epoch (UTC).
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ds::world {

constexpr int64_t kMinute = 60000;

// Where a match is in its life. Status texts and phase codes of the replies follow from it.
enum class Phase {
  NS,           // not started
  Unconfirmed,  // past its kick-off time without a confirmed start
  First,        // first half
  Half,         // half-time
  Second,       // second half
  Finished,
  Postponed,
  Extra,      // extra time or penalties: in play after the 90 minutes
  Break,      // play stopped other than at half-time (suspended, interrupted, break before extra time)
  Cancelled,  // called off or abandoned: it will not be played to its end
};

// One capture of one bookmaker's market: its line (read only for Handicap and Total markets) and
// up to three prices in the order of the market's outcomes.
struct Snap {
  int64_t at = 0;
  float line = 0;
  uint8_t n = 0;
  std::array<float, 3> price{};
};

// A bookmaker's market over time.
struct Series {
  bool has_open = false, has_pre = false, has_live = false, has_ht = false;
  Snap open, pre, live, ht;   // first capture, last pre-match, last in-play, last before half-time
  std::vector<Snap> history;  // main markets only; a new entry when line or prices change
  const Snap* latest() const { return has_live ? &live : has_pre ? &pre : nullptr; }
};

// How a market names its outcomes.
enum class Outcomes {
  Fixed,     // the texts in MarketInfo::values ("Home", "Draw", "Away"; "Yes", "No")
  Handicap,  // "Home -0.5", "Away +0.5" from the line
  Total,     // "Over 2.5", "Under 2.5" from the line
};

struct MarketInfo {
  std::string name;  // as the viewer's tables know it ("Match Winner", "Asian Handicap", ...)
  Outcomes outcomes = Outcomes::Fixed;
  std::vector<std::string> values;  // with Outcomes::Fixed
  bool main = false;                // kept in the odds history
  bool first_half = false;          // settled at half-time: no prices after it
};

struct BookInfo {
  std::string name;       // "Bet365", "Pinnacle", ... as the provider names it
  bool extended = false;  // listed only with bookmakers=all
};

// The bookmakers and markets that MatchState::odds indexes. Immutable once shared: a source that
// meets a new bookmaker or market makes a new catalog (the old one with more entries at the end).
struct Catalog {
  std::vector<BookInfo> books;
  std::vector<MarketInfo> markets;
};

struct Event {
  int64_t id;
  int minute;
  int extra;         // stoppage minute, 0 when none
  std::string type;  // GOAL, OWN_GOAL, PENALTY, VAR, CORNER, YELLOW_CARD, RED_CARD, SUBSTITUTION
  int side;          // 0 home, 1 away
  std::string player;
  std::string detail;
  int64_t at;
};

struct SideStats {
  int shots = 0, on_target = 0, attacks = 0, dangerous = 0, corners = 0, yellow = 0, red = 0, fouls = 0, offsides = 0,
      subs = 0;
  double xg = 0;    // NaN when the source does not give it (attacks, dangerous: negative)
  double poss = 0;  // weight: a side's share of the two sides' sum is its possession
};

// The figures of the first half, recorded once at half-time.
struct HalfFigures {
  bool known = false;
  int64_t at = 0;
  std::array<int, 2> possession{};  // percent
  std::array<int, 2> on_target{}, attacks{}, dangerous{}, corners{};
};

struct MatchState {
  std::string id;
  int league = 0;  // league id
  std::string league_name, league_name_i18n;
  int home = 0, away = 0;  // team ids
  std::string home_name, home_name_i18n, away_name, away_name_i18n;
  int64_t kickoff = 0;  // scheduled
  int64_t start = 0;    // actual kick-off (later when unconfirmed)
  std::string jingcai;  // 竞彩 number, empty when none
  int beidan = 0;       // 北单 number, 0 when none

  Phase phase = Phase::NS;
  std::string code;    // the source's own phase code when the phase has none ("ET", "P", "SUSP"); else empty
  std::string reason;  // why it is unconfirmed, postponed or cancelled, when the source says; else empty
  int minute = 0;      // minute of play being played (1..), 0 before kick-off
  int gh = 0, ga = 0;
  int hth = -1, hta = -1;    // half-time score, -1 until half-time
  bool stats_known = false;  // st holds figures (from kick-off in the simulation)
  std::array<SideStats, 2> st{};
  HalfFigures first_half;
  std::vector<Event> events;
  std::shared_ptr<const Catalog> catalog;  // what odds indexes
  std::vector<std::vector<Series>> odds;   // [book][market]; may be shorter than the catalog
  int64_t updated = 0;                     // last live change

  bool live() const {
    return phase == Phase::First || phase == Phase::Half || phase == Phase::Second || phase == Phase::Extra ||
           phase == Phase::Break;
  }
  bool over() const { return phase == Phase::Finished || phase == Phase::Cancelled; }
  bool started() const { return live() || over(); }
  // The first half's figures as the statistics stand now: the record kept from half-time on.
  void record_first_half(int64_t at) {
    const double sum = st[0].poss + st[1].poss;
    const int home_pct = sum > 0 ? static_cast<int>(std::lround(st[0].poss * 100 / sum)) : 50;
    first_half.known = true;
    first_half.at = at;
    first_half.possession = {home_pct, 100 - home_pct};
    for (size_t s = 0; s < 2; ++s) {
      first_half.on_target[s] = st[s].on_target;
      first_half.attacks[s] = st[s].attacks;
      first_half.dangerous[s] = st[s].dangerous;
      first_half.corners[s] = st[s].corners;
    }
  }
  const Series* series(size_t book, size_t market) const {
    return book < odds.size() && market < odds[book].size() ? &odds[book][market] : nullptr;
  }
};

// A match played before: a past meeting of two clubs, or one of a club's recent matches.
struct PastMatch {
  std::string id;
  int64_t kickoff = 0;
  int home = 0, away = 0;
  std::string home_name, home_name_i18n, away_name, away_name_i18n;
  std::string league_name;
  int gh = -1, ga = -1;    // full-time score, -1 when there is none (abandoned, not known)
  int hth = -1, hta = -1;  // half-time score, -1 when not known
  bool scored() const { return gh >= 0 && ga >= 0; }
};

// Shares of a club's goals scored and conceded by minute band ("0-15", ..., "76-90").
struct MinuteBand {
  std::string seg;
  double scored_pct = 0, conceded_pct = 0;
};
struct GoalTiming {
  std::array<std::vector<MinuteBand>, 2> side;  // home, away; empty when not known
};

struct LineupPlayer {
  std::string pos;  // G, D, M, F
  int number = 0;
  std::string name;
};
struct Lineup {
  int team = 0;
  std::string team_name;  // as shown
  std::string formation;  // empty until announced
  std::string coach;
  std::vector<LineupPlayer> start, subs;
};
struct Lineups {
  bool announced = false;
  std::array<Lineup, 2> side;
};

// A line of the pre-match brief (FORM, STANDING, ODDS, H2H, INJURY, LINEUP, NEWS, WEATHER).
struct IntelItem {
  std::string kind, text;
};

}  // namespace ds::world
