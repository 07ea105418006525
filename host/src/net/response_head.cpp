/*
 * Follows a transfer's header lines and keeps the status and Retry-After of the latest head. A
 * status line resets the state, header fields count only inside a head, and a blank line closes
 * it, marking it final from status 200 up.
 */
#include "net/response_head.h"

namespace zv::net {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool ResponseHead::line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // A new response head: informational or final.
    in_head = true;
    status = 0;
    complete = false;
    final_status = 0;
    retry_after.reset();
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      size_t i = sp + 1;
      int digits = 0;
      // Reads at most three digits: "HTTP/1.1 204 No Content" gives 2, 20, then 204. Without
      // digits the status stays 0, and such a head does not become final.
      while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3) {
        code = code * 10 + (line[i] - '0');
        ++i;
        ++digits;
      }
      status = code;
    }
    return true;
  }
  if (line.empty()) {
    if (in_head && status >= 200) {
      complete = true;
      final_status = status;
    }
    in_head = false;
    return false;
  }
  if (!in_head) return false;  // trailers
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  // The text after the colon is kept untrimmed, so "Retry-After: 30" is stored as " 30".
  if (iequals(name, "retry-after") && !retry_after) retry_after = std::string(value);
  return false;
}

}  // namespace zv::net
