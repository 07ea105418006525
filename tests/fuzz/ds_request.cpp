// Requests as any local client may send them, through the demo service's router
// without a socket: method, target (path and query), headers and body.
// Input: "METHOD target\n" ({live}/{upcoming} in the target name a match), header lines "name: value\n", a blank line, the body.
#include <string>

#include "ds_harness.h"
#include "fuzz_input.h"
#include "http_types.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = ds::fuzz::harness();
  std::string_view in = zv::fuzz::as_text(data, size);
  const auto head_end = in.find("\n\n");
  std::string_view head = in.substr(0, head_end);
  ds::Request req;
  if (head_end != std::string_view::npos) req.body = std::string(in.substr(head_end + 2));
  auto lines = zv::fuzz::fields(head, "\n", 64);
  const auto sp = lines[0].find(' ');
  if (sp == std::string_view::npos) return 0;
  req.method = std::string(lines[0].substr(0, sp));
  ds::split_target(h.expand(lines[0].substr(sp + 1)), req.path, req.query);
  if (ds::fuzz::Harness::hashes_passwords(req.path)) return 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(lines[i].substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = lines[i].substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers[name] = std::string(value);
  }
  req.remote = "127.0.0.1";
  req.remote_loopback = true;
  if (ds::fuzz::Harness::replays_world(req)) return 0;
  h.handle(req);
  return 0;
}
