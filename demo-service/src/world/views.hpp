#pragma once
// JSON replies built from the observable state, with the field names the viewer reads. They
// read a match and its source only, whichever source it is.
#include <nlohmann/json.hpp>
#include <string>

#include "source.hpp"
#include "state.hpp"

namespace ds::world {

using json = nlohmann::json;

const char* status_of(const MatchState& m);
json elapsed_json(const MatchState& m);  // the match minute, or null
json match_json(const Source& src, const MatchState& m);
json odds_json(const MatchState& m, bool all_bookmakers, bool main_only);
json live_stats_json(const Source& src, const MatchState& m);  // null before kick-off
json events_json(const Source& src, const MatchState& m);
json goal_timing_json(const Source& src, const MatchState& m, int window);
json h2h_json(const Source& src, const MatchState& m);
json recent_form_json(const Source& src, const MatchState& m);
json lineups_json(const Source& src, const MatchState& m);
json intel_json(const Source& src, const MatchState& m);
json opening_snapshot_json(const MatchState& m);
json ht_snapshot_json(const MatchState& m);
json odds_history_json(const MatchState& m, int limit, bool main_only);
json source_json(const SourceInfo& info);

// Feed messages {matchId, channel, data}.
json live_message(const Source& src, const MatchState& m);
json odds_message(const MatchState& m, int book, int market, const Snap& s);

std::string odds_items_text(const MarketInfo& market, const Snap& s);

// Text helpers shared by the replies.
std::string iso_time(int64_t ms, bool micros);  // "2026-01-05T18:30:00" or with ".123456"
std::string score_text(const MatchState& m);    // JSON text, empty before kick-off

}  // namespace ds::world
