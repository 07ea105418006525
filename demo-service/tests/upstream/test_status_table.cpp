// The provider's fixture statuses in the service's words.
#include <gtest/gtest.h>

#include <string>

#include "upstream/status_table.hpp"
#include "world/views.hpp"

namespace {

using ds::world::Phase;

// Maps null to "(none)", because building a std::string from a null pointer is undefined. It also
// makes the comparisons go by content rather than by address, and keeps null distinct from an
// empty string.
std::string text(const char* s) { return s ? s : "(none)"; }

TEST(UpstreamStatus, EveryProviderStatusHasAServiceStatus) {
  // A null short_form or reason is an expectation of its own: map_status must then return null
  // there, not "".
  struct Case {
    const char* provider;
    const char* status;
    const char* short_form;
    const char* reason;
    bool live;
    Phase phase;
  };
  // Several codes share a phase, so the phase alone cannot give back the short form: ET and P are
  // both Extra, while BT, SUSP and INT are all Break. In these rows live is true exactly where the
  // status is IN_PLAY or PAUSED.
  const Case cases[] = {
      {"TBD", "UNKNOWN", nullptr, "kickoff_unconfirmed", false, Phase::Unconfirmed},
      {"NS", "NS", "NS", nullptr, false, Phase::NS},
      {"1H", "IN_PLAY", "1H", nullptr, true, Phase::First},
      {"HT", "PAUSED", "HT", nullptr, true, Phase::Half},
      {"2H", "IN_PLAY", "2H", nullptr, true, Phase::Second},
      {"ET", "IN_PLAY", "ET", nullptr, true, Phase::Extra},
      {"BT", "PAUSED", "BT", nullptr, true, Phase::Break},
      {"P", "IN_PLAY", "P", nullptr, true, Phase::Extra},
      {"SUSP", "PAUSED", "SUSP", "suspended", true, Phase::Break},
      {"INT", "PAUSED", "INT", "interrupted", true, Phase::Break},
      {"LIVE", "IN_PLAY", "LIVE", nullptr, true, Phase::Second},
      {"FT", "FINISHED", "FT", nullptr, false, Phase::Finished},
      {"AET", "FINISHED", "AET", nullptr, false, Phase::Finished},
      {"PEN", "FINISHED", "PEN", nullptr, false, Phase::Finished},
      {"PST", "POSTPONED", "PST", "postponed", false, Phase::Postponed},
      {"CANC", "CANCELLED", "CANC", "cancelled", false, Phase::Cancelled},
      {"ABD", "CANCELLED", "ABD", "abandoned", false, Phase::Cancelled},
      {"AWD", "FINISHED", "AWD", "awarded", false, Phase::Finished},
      {"WO", "FINISHED", "WO", "walkover", false, Phase::Finished},
      // Not in the provider's list: no invented short form.
      {"XYZ", "UNKNOWN", nullptr, nullptr, false, Phase::Unconfirmed},
      {"", "UNKNOWN", nullptr, nullptr, false, Phase::Unconfirmed},
  };
  for (const auto& c : cases) {
    // Names the provider code in a failure message, as every row runs through the same assertions.
    SCOPED_TRACE(c.provider);
    auto s = ds::upstream::map_status(c.provider);
    EXPECT_EQ(text(s.status), text(c.status));
    EXPECT_EQ(text(s.status_short), text(c.short_form));
    EXPECT_EQ(text(s.reason), text(c.reason));
    EXPECT_EQ(s.live, c.live);
    EXPECT_EQ(static_cast<int>(s.phase), static_cast<int>(c.phase));
    // The replies say the same as the table: the status follows from the phase.
    ds::world::MatchState m;
    // Only the phase is set, so status_of has to reach the table's status with everything else at
    // its default. For ABD that means Phase::Cancelled must give "CANCELLED", the same as for
    // CANC.
    m.phase = s.phase;
    EXPECT_EQ(text(ds::world::status_of(m)), text(c.status));
  }
}

}  // namespace
