#pragma once
// Everything a route module may use. Part of the service added later (commerce, updates)
// gets its own members here and its own routes/*.cpp with a register_*_routes function.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "auth.hpp"
#include "config.hpp"
#include "feed_bus.hpp"
#include "rate_limit.hpp"
#include "store.hpp"
#include "world/source.hpp"
#include "world/world.hpp"

namespace ds {

// Simulated time: real time scaled by --speed, plus what test controls advanced.
class SimClock {
 public:
  SimClock(int64_t start_ms, double speed) : start_(start_ms), speed_(speed), base_(std::chrono::steady_clock::now()) {}
  int64_t now() const {
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base_).count();
    return start_ + static_cast<int64_t>(static_cast<double>(real) * speed_) + offset_;
  }
  void advance(int64_t ms) { offset_ += ms; }
  double speed() const { return speed_; }

 private:
  int64_t start_;
  double speed_;
  std::chrono::steady_clock::time_point base_;
  int64_t offset_ = 0;
};

// Who runs what: the request handlers, and with them everything that reads SQLite (the store,
// accounts, commerce), the limits and the injected faults, run one at a time on the store lane
// of the worker pool. The world and the clock are shared with the world thread, which advances
// them: both sides hold `world_lock()` while they use them. The feed bus is safe anywhere.
struct Services {
  explicit Services(const Config& c);
  Config cfg;
  SimClock clock;
  Store store;
  Auth auth;
  std::unique_ptr<world::Source> source;  // chosen by cfg.source
  world::Source& world;                   // the same, for short
  FeedBus feed;
  RateLimiter limiter;
  LoginGuard logins;  // per peer address
  FaultInjector faults;
  // Set by the server: starts a timed burst of feed messages (test control); false when too
  // many are running already.
  std::function<bool(const std::string& id, int count, int interval_us)> feed_burst;
  // Set by the server: queue work on the store lane / the world thread. Without a server (unit
  // tests) the work runs at once.
  std::function<void(std::function<void()>)> run_on_store = [](std::function<void()> f) { f(); };
  std::function<void(std::function<void()>)> run_on_world = [](std::function<void()> f) { f(); };
  // Set by the server: queue a password hash on the hashing pool, which is not the store lane
  // (a burst of logins would stall every request that needs the store). False when
  // cfg.hash_queue jobs are waiting already.
  std::function<bool(std::function<void()>)> run_hash = [](std::function<void()> f) {
    f();
    return true;
  };

  [[nodiscard]] std::unique_lock<std::mutex> world_lock() { return std::unique_lock(world_mu_); }
  void tick() { world.advance(clock.now()); }  // under world_lock()
  // The simulation behind the world, for the test controls; null with a provider.
  world::World* sim() { return world.simulation(); }
  static int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::mutex world_mu_;
};

}  // namespace ds
