#pragma once
// The response heads of one transfer, read line by line as the HTTP library
// hands them over: informational and final heads, then trailers.
#include <optional>
#include <string>
#include <string_view>

namespace zv::net {

class ResponseHead {
 public:
  // Reads one header line (its CR LF may be included). Returns true when the
  // line starts a new head, which discards what an earlier head carried.
  bool line(std::string_view raw);

  long status = 0;                         // the status of the head being read, or of the last one
  bool in_head = false;                    // between a status line and its blank line
  bool complete = false;                   // a final head (status >= 200) has ended
  long final_status = 0;                   // its status
  std::optional<std::string> retry_after;  // raw value of the first Retry-After of the final head
};

}  // namespace zv::net
