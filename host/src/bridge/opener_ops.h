#pragma once
// opener:open_url {url, with?}: an address in the system browser (or the named
// application), under the allow-list.
#include <optional>
#include <string>
#include <vector>

#include "bridge/opener.h"
#include "bridge/router.h"
#include "platform/launcher.h"

namespace zv::bridge {

class Opener {
 public:
  Opener(platform::Launcher& launcher, std::vector<OpenerEntry> list) : launcher_(launcher), list_(std::move(list)) {}

  // Fails with "opener: not allowed to open {url}" outside the allow-list, else
  // "opener: {cause}" when the launcher cannot open it.
  Outcome open(const std::string& url, const std::optional<std::string>& with) const;

 private:
  platform::Launcher& launcher_;
  std::vector<OpenerEntry> list_;
};

void add_opener_operations(Router& router, const Opener& opener);

}  // namespace zv::bridge
