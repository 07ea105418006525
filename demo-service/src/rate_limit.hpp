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

// Password attempts per peer address (each costs a password hash): at most `per_minute`, and
// after `free_failures` failures in a row each further attempt waits twice as long as the one
// before (1 s, 2 s, 4 s … up to 5 minutes). A success clears the failures.
class LoginGuard {
 public:
  explicit LoginGuard(int per_minute = 60, int free_failures = 5) : attempts_(per_minute), free_(free_failures) {}
  // 0 when an attempt may go ahead now (and counts it), else the whole seconds to wait.
  int admit(const std::string& addr, int64_t now_ms);
  void failed(const std::string& addr, int64_t now_ms);
  void succeeded(const std::string& addr) { failures_.erase(addr); }

 private:
  struct Failures {
    int count = 0;
    int64_t last = 0;
  };
  RateLimiter attempts_;
  int free_;
  std::unordered_map<std::string, Failures> failures_;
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
