#pragma once
// Runs jobs one after another, in the order posted, on a thread of its own.
// For calls that may block for long (a credential store waiting on a desktop
// prompt) and must not hold up the main loop.
#include <functional>
#include <memory>

namespace zv::platform {

class SerialWorker {
 public:
  SerialWorker();
  // Takes no more jobs and lets the thread go: a job that is running finishes
  // on its own, queued ones are dropped (their destructors run on the thread).
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues a job; the thread starts with the first one. A job must not throw.
  void post(std::function<void()> job);

 private:
  struct State;
  static void run(const std::shared_ptr<State>& s);
  // Shared with the thread, which is detached: nothing it touches can be
  // destroyed under it, and process exit never waits on a blocked job.
  std::shared_ptr<State> state_;
};

}  // namespace zv::platform
