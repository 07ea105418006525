#include "status_table.hpp"

#include <array>
#include <utility>

namespace ds::upstream {

namespace {

struct Row {
  std::string_view provider;
  ServiceStatus mapped;
};

// Short forms outside the service's own set (ET, P, AET, ...) are passed on as they come: the
// viewer shows a short form it has no name for as it is.
constexpr std::array<Row, 19> kRows{{
    {"TBD", {"UNKNOWN", nullptr, "kickoff_unconfirmed", false}},
    {"NS", {"NS", "NS", nullptr, false}},
    {"1H", {"IN_PLAY", "1H", nullptr, true}},
    {"HT", {"PAUSED", "HT", nullptr, true}},
    {"2H", {"IN_PLAY", "2H", nullptr, true}},
    {"ET", {"IN_PLAY", "ET", nullptr, true}},
    {"BT", {"PAUSED", "BT", nullptr, true}},
    {"P", {"IN_PLAY", "P", nullptr, true}},
    {"SUSP", {"PAUSED", "SUSP", "suspended", true}},
    {"INT", {"PAUSED", "INT", "interrupted", true}},
    {"LIVE", {"IN_PLAY", "LIVE", nullptr, true}},
    {"FT", {"FINISHED", "FT", nullptr, false}},
    {"AET", {"FINISHED", "AET", nullptr, false}},
    {"PEN", {"FINISHED", "PEN", nullptr, false}},
    {"AWD", {"FINISHED", "AWD", "awarded", false}},
    {"WO", {"FINISHED", "WO", "walkover", false}},
    {"PST", {"POSTPONED", "PST", "postponed", false}},
    {"CANC", {"POSTPONED", "CANC", "cancelled", false}},
    // Abandoned: the result is decided later (or the match replayed).
    {"ABD", {"UNKNOWN", "ABD", "abandoned", false}},
}};

}  // namespace

ServiceStatus map_status(std::string_view provider_short) {
  for (const auto& r : kRows)
    if (r.provider == provider_short) return r.mapped;
  return {"UNKNOWN", nullptr, nullptr, false};
}

}  // namespace ds::upstream
