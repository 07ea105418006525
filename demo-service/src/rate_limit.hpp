#pragma once
// Token-bucket limiter keyed by caller (a token digest or a peer address). Bounded: idle
// buckets are forgotten.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace ds {

class RateLimiter {
 public:
  explicit RateLimiter(int per_minute) : per_minute_(per_minute) {}
  // 0 when allowed, else the whole seconds to wait (at least 1).
  int take(const std::string& key, int64_t now_ms);
  bool enabled() const { return per_minute_ > 0; }
  size_t size() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    int64_t at;
  };
  int per_minute_;
  std::unordered_map<std::string, Bucket> buckets_;
  int64_t last_sweep_ = 0;
};

// Test controls: the next N requests of a path fail with a status and/or wait.
class FaultInjector {
 public:
  struct Fault {
    int remaining = 0;
    int status = 0;    // 0: answer normally
    int delay_ms = 0;
  };
  void set(const std::string& path, Fault f) { faults_[path] = f; }
  void clear() { faults_.clear(); }
  // Consumes one use of the fault for this path, if any.
  bool take(const std::string& path, Fault& out);

 private:
  std::unordered_map<std::string, Fault> faults_;
};

}  // namespace ds
