#include "rate_limit.hpp"

#include <cmath>

namespace ds {

int RateLimiter::take(const std::string& key, int64_t now_ms) {
  if (per_minute_ <= 0) return 0;
  const double cap = per_minute_;
  const double per_ms = per_minute_ / 60000.0;
  if (now_ms - last_sweep_ > 60000) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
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
  double wait_ms = (1.0 - b.tokens) / per_ms;
  return std::max(1, static_cast<int>(std::ceil(wait_ms / 1000.0)));
}

bool FaultInjector::take(const std::string& path, Fault& out) {
  auto it = faults_.find(path);
  if (it == faults_.end()) return false;
  out = it->second;
  if (--it->second.remaining <= 0) faults_.erase(it);
  return true;
}

}  // namespace ds
