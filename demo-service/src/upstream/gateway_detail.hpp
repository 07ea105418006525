#pragma once
// What the gateway's files share beside its class: the minute and the times it writes out.
#include <cstdint>
#include <string>

namespace ds::upstream::detail {

inline constexpr int64_t kMin = 60000;

// `ms` since the epoch as `format` (strftime) in UTC, or in the machine's local time.
std::string time_text(int64_t ms, const char* format, bool local);

}  // namespace ds::upstream::detail
