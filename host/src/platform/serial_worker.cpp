#include "platform/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zv::platform {

struct SerialWorker::State {
  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool started = false;
  bool closed = false;
};

void SerialWorker::run(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->wake.wait(lock, [&] { return s->closed || !s->jobs.empty(); });
    if (s->closed) break;
    std::function<void()> job = std::move(s->jobs.front());
    s->jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job that breaks its promise must not take the worker down with it.
    }
    job = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
  std::deque<std::function<void()>> dropped = std::move(s->jobs);
  lock.unlock();
}

SerialWorker::SerialWorker() : state_(std::make_shared<State>()) {}

SerialWorker::~SerialWorker() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    if (!state_->started) dropped = std::move(state_->jobs);
  }
  state_->wake.notify_all();
}

void SerialWorker::post(std::function<void()> job) {
  std::unique_lock lock(state_->mu);
  if (state_->closed) return;
  state_->jobs.push_back(std::move(job));
  if (!state_->started) {
    try {
      std::thread([s = state_] { run(s); }).detach();
      state_->started = true;
    } catch (const std::system_error&) {
      // No thread to be had: do the work here rather than never.
      std::function<void()> now = std::move(state_->jobs.back());
      state_->jobs.pop_back();
      lock.unlock();
      now();
      return;
    }
  }
  lock.unlock();
  state_->wake.notify_one();
}

}  // namespace zv::platform
