#pragma once
// One running instance per data directory: a lock file held for the life of
// the process, and a socket beside it through which a second start asks the
// running instance to bring its main window forward.
#include <functional>
#include <string>

#include "shell/gobj.h"

typedef struct _GSocketService GSocketService;

namespace zv::shell {

class Instance {
 public:
  enum class Role { Primary, Forwarded, Failed };

  // Tries to become the instance for `data_dir`. When another instance holds
  // it, asks that one to activate (Forwarded); when that instance is on its
  // way out (a restart hand-over), waits up to `wait_ms` for it to end.
  Role acquire(const std::string& data_dir, int wait_ms, std::string* error);

  // Primary only: call `on_activate` on the main loop for every second start.
  void listen(std::function<void()> on_activate);

  // Stops answering second starts (before handing over to a new instance);
  // the lock stays held until the process ends.
  void stop_listening();

  ~Instance();

 private:
  int lock_fd_ = -1;
  std::string socket_path_;
  GPtr<GSocketService> service_;
  std::function<void()> on_activate_;
};

}  // namespace zv::shell
