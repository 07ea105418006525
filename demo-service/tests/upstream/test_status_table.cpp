// The provider's fixture statuses in the service's words.
#include <gtest/gtest.h>

#include <string>

#include "upstream/status_table.hpp"

namespace {

std::string text(const char* s) { return s ? s : "(none)"; }

TEST(UpstreamStatus, EveryProviderStatusHasAServiceStatus) {
  struct Case {
    const char* provider;
    const char* status;
    const char* short_form;
    const char* reason;
    bool live;
  };
  const Case cases[] = {
      {"TBD", "UNKNOWN", nullptr, "kickoff_unconfirmed", false},
      {"NS", "NS", "NS", nullptr, false},
      {"1H", "IN_PLAY", "1H", nullptr, true},
      {"HT", "PAUSED", "HT", nullptr, true},
      {"2H", "IN_PLAY", "2H", nullptr, true},
      {"ET", "IN_PLAY", "ET", nullptr, true},
      {"BT", "PAUSED", "BT", nullptr, true},
      {"P", "IN_PLAY", "P", nullptr, true},
      {"SUSP", "PAUSED", "SUSP", "suspended", true},
      {"INT", "PAUSED", "INT", "interrupted", true},
      {"LIVE", "IN_PLAY", "LIVE", nullptr, true},
      {"FT", "FINISHED", "FT", nullptr, false},
      {"AET", "FINISHED", "AET", nullptr, false},
      {"PEN", "FINISHED", "PEN", nullptr, false},
      {"PST", "POSTPONED", "PST", "postponed", false},
      {"CANC", "POSTPONED", "CANC", "cancelled", false},
      {"ABD", "UNKNOWN", "ABD", "abandoned", false},
      {"AWD", "FINISHED", "AWD", "awarded", false},
      {"WO", "FINISHED", "WO", "walkover", false},
      // Not in the provider's list: no invented short form.
      {"XYZ", "UNKNOWN", nullptr, nullptr, false},
      {"", "UNKNOWN", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    auto s = ds::upstream::map_status(c.provider);
    EXPECT_EQ(text(s.status), text(c.status));
    EXPECT_EQ(text(s.status_short), text(c.short_form));
    EXPECT_EQ(text(s.reason), text(c.reason));
    EXPECT_EQ(s.live, c.live);
  }
}

}  // namespace
