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
    {"TBD", {"UNKNOWN", nullptr, "kickoff_unconfirmed", false, world::Phase::Unconfirmed}},
    {"NS", {"NS", "NS", nullptr, false, world::Phase::NS}},
    {"1H", {"IN_PLAY", "1H", nullptr, true, world::Phase::First}},
    {"HT", {"PAUSED", "HT", nullptr, true, world::Phase::Half}},
    {"2H", {"IN_PLAY", "2H", nullptr, true, world::Phase::Second}},
    {"ET", {"IN_PLAY", "ET", nullptr, true, world::Phase::Extra}},
    {"BT", {"PAUSED", "BT", nullptr, true, world::Phase::Break}},
    {"P", {"IN_PLAY", "P", nullptr, true, world::Phase::Extra}},
    {"SUSP", {"PAUSED", "SUSP", "suspended", true, world::Phase::Break}},
    {"INT", {"PAUSED", "INT", "interrupted", true, world::Phase::Break}},
    // In play without a known half (the phase follows the minute when the reply has one).
    {"LIVE", {"IN_PLAY", "LIVE", nullptr, true, world::Phase::Second}},
    {"FT", {"FINISHED", "FT", nullptr, false, world::Phase::Finished}},
    {"AET", {"FINISHED", "AET", nullptr, false, world::Phase::Finished}},
    {"PEN", {"FINISHED", "PEN", nullptr, false, world::Phase::Finished}},
    {"AWD", {"FINISHED", "AWD", "awarded", false, world::Phase::Finished}},
    {"WO", {"FINISHED", "WO", "walkover", false, world::Phase::Finished}},
    {"PST", {"POSTPONED", "PST", "postponed", false, world::Phase::Postponed}},
    {"CANC", {"CANCELLED", "CANC", "cancelled", false, world::Phase::Cancelled}},
    // Called off or abandoned: it will not be played to its end (the service lists it as CANCELLED).
    {"ABD", {"CANCELLED", "ABD", "abandoned", false, world::Phase::Cancelled}},
}};

}  // namespace

ServiceStatus map_status(std::string_view provider_short) {
  for (const auto& r : kRows)
    if (r.provider == provider_short) return r.mapped;
  return {"UNKNOWN", nullptr, nullptr, false, world::Phase::Unconfirmed};
}

}  // namespace ds::upstream
