#pragma once
// The provider's fixture statuses in the service's words.
#include <string>
#include <string_view>

#include "world/state.hpp"

namespace ds::upstream {

struct ServiceStatus {
  const char* status;        // NS, IN_PLAY, PAUSED, FINISHED, UNKNOWN, POSTPONED
  const char* status_short;  // the short form the viewer shows; nullptr: none
  const char* reason;        // statusReason; nullptr: none
  bool live;                 // the clock runs or the match is in a break of play
  world::Phase phase;        // in the shared match state (code and reason go with it)
};

// Every short status the provider documents has a row; an unknown one is UNKNOWN with no
// short form.
ServiceStatus map_status(std::string_view provider_short);

}  // namespace ds::upstream
