#pragma once
// The running program as the document sees it: app:info, log:write and
// process:restart, over a small interface to the process (a test fake is another).
#include <string>
#include <string_view>

#include "bridge/router.h"

namespace zv::bridge {

class AppHost {
 public:
  virtual ~AppHost() = default;
  // Whether the update flow may replace the running executable (not a system package's file).
  virtual bool self_update() = 0;
  // Hands over to a new instance and ends this one. The answer to the call goes out first.
  virtual void restart() = 0;
  // One line of the program's log.
  virtual void log(const std::string& line) = 0;
};

// Registers app:info {name, version, identifier, updateBase, selfUpdate,
// automation}, log:write {level, message} and process:restart.
void add_app_operations(Router& router, AppHost& app);

// `s` fit for one log line: a line break written as "\n", other control
// characters but tab as '?' (a page cannot forge lines of its own).
std::string clean_log_text(std::string_view s);

}  // namespace zv::bridge
