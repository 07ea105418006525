/*
 * Decides, from millisecond times passed in by the caller, whether a call may go ahead or how long
 * it must wait. LoginGuard applies its failure backoff first and only then spends a RateLimiter
 * token; callers report the outcome through failed and succeeded. FaultInjector separately counts
 * down faults by exact path.
 */
#include "rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace ds {

int RateLimiter::take(const std::string& key, int64_t now_ms) {
  if (per_minute_ <= 0) return 0;
  const double cap = per_minute_;
  const double per_ms = per_minute_ / 60000.0;
  if (now_ms - last_sweep_ > 60000) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      // An empty bucket refills within 60 s, so one idle for over 120 s is no different from a
      // fresh one.
      if (now_ms - it->second.at > 120000) it = buckets_.erase(it); else ++it;
    }
    last_sweep_ = now_ms;
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{cap, now_ms});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(cap, b.tokens + (now_ms - b.at) * per_ms);
    b.at = now_ms;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return 0;
  }
  // At 6 per minute, a bucket holding 0.4 lacks 0.6 of a token, which takes 6000 ms and answers 6.
  double wait_ms = (1.0 - b.tokens) / per_ms;
  return std::max(1, static_cast<int>(std::ceil(wait_ms / 1000.0)));
}

int LoginGuard::admit(const std::string& addr, int64_t now_ms) {
  if (now_ms - last_sweep_ > 60000) {  // failures are forgotten after an hour of quiet
    for (auto it = failures_.begin(); it != failures_.end();)
      if (now_ms - it->second.last > 3600000) it = failures_.erase(it); else ++it;
    last_sweep_ = now_ms;
  }
  if (auto it = failures_.find(addr); it != failures_.end() && it->second.count >= free_) {
    // With free_ at 5, the fifth failure gives 1 s and the seventh 4 s; capping the shift at 20
    // keeps it from overflowing.
    const int64_t backoff = std::min<int64_t>(300000, int64_t{1000} << std::min(it->second.count - free_, 20));
    const int64_t until = it->second.last + backoff;
    if (now_ms < until) return static_cast<int>((until - now_ms + 999) / 1000);
  }
  return attempts_.take(addr, now_ms);
}

void LoginGuard::failed(const std::string& addr, int64_t now_ms) {
  auto& f = failures_[addr];
  ++f.count;
  f.last = now_ms;
}

bool FaultInjector::take(const std::string& path, Fault& out) {
  auto it = faults_.find(path);
  if (it == faults_.end()) return false;
  out = it->second;
  // The copy in out still holds the count from before this decrement.
  if (--it->second.remaining <= 0) faults_.erase(it);
  return true;
}

}  // namespace ds
