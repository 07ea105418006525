#pragma once
// Starting other programs: an address in the desktop's application for it, and
// this program anew (a restart).
#include <optional>
#include <string>

namespace zv::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens `url` in the default application for it, or with the one named by
  // `with` (its id, desktop file or executable name) among those registered for
  // the address's scheme `scheme`. Returns the cause when it cannot.
  virtual std::optional<std::string> open(const std::string& url, const std::string& scheme,
                                          const std::optional<std::string>& with) = 0;
  // Starts the running executable again, without arguments and outside any
  // WebDriver session; not waited for. Returns the cause when it cannot.
  virtual std::optional<std::string> relaunch() = 0;
};

// The desktop's launcher (GIO's application registry on Linux).
Launcher& system_launcher();

}  // namespace zv::platform
