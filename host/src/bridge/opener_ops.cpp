/*
 * Puts the allow-list in front of the launcher, and turns a refusal or the launcher's error text
 * into a failed Outcome.
 */
#include "bridge/opener_ops.h"

namespace zv::bridge {

Outcome Opener::open(const std::string& url, const std::optional<std::string>& with) const {
  // Has to run first: the parse result below is dereferenced unchecked.
  if (!opener_allows(url, list_)) return Outcome::failure("opener: not allowed to open " + url);
  // An allowed address always parses.
  if (auto failed = launcher_.open(url, parse_url(url)->scheme, with)) return Outcome::failure("opener: " + *failed);
  return Outcome::success();
}

// The handler holds `opener` by reference, so it must outlive the registration.
void add_opener_operations(Router& r, const Opener& opener) {
  r.add_operation("opener:open_url", [&opener](const Caller&, const json& args, Respond respond) {
    Args a("opener:open_url", args);
    auto url = a.text("url");
    auto with = a.optional_text("with");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    respond(opener.open(*url, with));
  });
}

}  // namespace zv::bridge
