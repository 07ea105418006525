// Response heads as a server (or anything on the path) may send them: status
// lines, header lines, informational and redirect heads, trailers; then the
// Retry-After value the relay reports.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "net/response_head.h"
#include "net/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = zv::fuzz::as_text(data, size);
  zv::net::ResponseHead head;
  size_t start = 0;
  while (start < in.size()) {
    size_t nl = in.find('\n', start);
    const size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
    head.line(in.substr(start, end - start));
    start = end;
  }
  if (head.status < 0 || head.status > 999) std::abort();
  if (head.complete && (head.final_status < 200 || head.final_status > 999)) std::abort();

  const std::string_view value = head.retry_after ? std::string_view(*head.retry_after) : in;
  if (auto secs = zv::net::parse_retry_after(value)) {
    // Whatever was accepted is digits only once blanks and one "+" are gone.
    std::string_view v = value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() < '0' || v.front() > '9') std::abort();
    if (std::to_string(*secs).size() > 20) std::abort();
  }
  return 0;
}
