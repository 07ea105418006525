#pragma once
// The provider's replies in the shared match state: pure functions from its JSON (the envelope's
// `response`) to world::MatchState and the reference records. Where the provider gives nothing,
// the result says so (empty, -1, NaN); nothing is made up.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "world/state.hpp"

namespace ds::upstream {

using json = nlohmann::json;

// The provider's "2019-12-26T17:30:00+00:00" in ms since the epoch; nullopt when unreadable.
std::optional<int64_t> parse_time(const std::string& iso);

// Identity, clock, status, score and (when the item carries them) events of one item of a
// `fixtures` reply, written over `m`. Keeps what the item does not carry (odds, statistics).
// Events keep the capture time they had in `m`; new ones get `now_ms`. False when the item is
// not a fixture (no id or teams).
bool apply_fixture(world::MatchState& m, const json& item, int64_t now_ms);
// The fixture's league season (teams/statistics needs it), 0 when absent.
int season_of(const json& item);

// `fixtures/events` (or a fixture's `events`) in the service's event types. Provider events of
// no service type (other VAR checks) are left out.
std::vector<world::Event> map_events(const json& events, const world::MatchState& m, int64_t now_ms);

// `fixtures/statistics` into m.st (stats_known then true); false when the reply has no figures.
bool apply_statistics(world::MatchState& m, const json& response);

// `fixtures/lineups`; not announced when the reply is empty.
world::Lineups map_lineups(const json& response, const world::MatchState& m);

// `fixtures/headtohead` and `fixtures?team=&last=`: newest first.
std::vector<world::PastMatch> map_past(const json& response);

// `teams/statistics`: one club's goals by minute band (six bands; stoppage and extra time count
// in the last). Empty when the provider gives no minutes.
std::vector<world::MinuteBand> map_goal_minutes(const json& response);

// One price capture of a bookmaker's market, named as the viewer's tables know it.
struct Capture {
  std::string book;
  std::string market;
  world::Snap snap;
};

// The markets the gateway keeps, in catalog order (names as the viewer's tables know them).
const std::vector<world::MarketInfo>& gateway_markets();
int market_index(const std::string& name);  // -1 when not one of them

// `odds?fixture=` / `odds?date=`: per fixture id, every bookmaker's captures at the provider's
// `update` time (or now_ms).
std::vector<std::pair<std::string, std::vector<Capture>>> map_prematch_odds(const json& response, int64_t now_ms);

// The book under which in-play prices appear: the provider names none for them.
inline constexpr const char* kLiveBook = "API-Football";

// `odds/live`: per fixture id, the main line of each market it quotes; suspended prices and
// fixtures whose betting is blocked are left out.
std::vector<std::pair<std::string, std::vector<Capture>>> map_live_odds(const json& response, int64_t now_ms);

}  // namespace ds::upstream
