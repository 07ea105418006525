#pragma once
// JSON replies built from the world, with the field names the viewer reads.
#include <string>

#include <nlohmann/json.hpp>

#include "world.hpp"

namespace ds::world {

using json = nlohmann::json;

const char* status_of(const Match& m);
json match_json(const World& w, const Match& m);
json odds_json(const Match& m, bool all_bookmakers, bool main_only);
json live_stats_json(const World& w, const Match& m);  // null before kick-off
json events_json(const World& w, const Match& m);
json goal_timing_json(const World& w, const Match& m, int window);
json h2h_json(const World& w, const Match& m);
json recent_form_json(const World& w, const Match& m);
json lineups_json(const World& w, const Match& m);
json intel_json(const World& w, const Match& m);
json opening_snapshot_json(const Match& m);
json ht_snapshot_json(const Match& m);
json odds_history_json(const Match& m, int limit, bool main_only);

// Feed messages {matchId, channel, data}.
json live_message(const World& w, const Match& m);
json odds_message(const Match& m, int bm, int market, const Snap& s);

std::string odds_items_text(int market, const Snap& s);

}  // namespace ds::world
