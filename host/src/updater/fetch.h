#pragma once
// One blocking download of the updater (manifest or package) under its limits:
// redirects a few and never from https down to http, a size cap, a stall bound
// and a stop flag asked while it waits.
#include <atomic>
#include <cstddef>
#include <string>

#include "updater/service.h"

namespace zv::updater {

// The failure text of a transfer ended because the program is closing.
inline constexpr const char* kClosing = "the program is closing";

struct Fetch {
  std::string body;
  long status = 0;
  std::string error;
  bool ok = false;
  bool started = false;  // the body's first bytes arrived
};

struct Limits {
  long timeout_ms = 0;  // the whole transfer; 0: none
  long stall_s = 0;     // abandoned after this long without a byte; 0: never
  std::size_t max_bytes = 0;
  long max_redirects = 0;
};

// `progress` (null for the manifest) hears Started and Progress as the body arrives;
// `cancel` set ends the transfer soon.
Fetch fetch(const std::string& url, const Limits& limits, bool verify_tls, const Progress* progress,
            const std::atomic<bool>* cancel);

}  // namespace zv::updater
