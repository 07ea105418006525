#pragma once
// A stand-in for the football data provider on loopback: recorded replies in its documented
// shapes and headers, one match's life as snapshots served in order, and its failure modes.
// Tests and the end-to-end scenarios drive it through /__control/* (no key needed there).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ds::upstream::testing {

struct RecordedOptions {
  std::string fixtures;  // the fixtures folder (common/ and snapshots/)
  std::string key = "test-key-0000";
  long day_limit = 7500;    // x-ratelimit-requests-limit
  long minute_limit = 300;  // x-ratelimit-limit
  long used_at_start = 0;   // requests the account has made today before we start
  int64_t kickoff_ms = 0;   // the recorded match's kick-off (0: two minutes after start)
};

class RecordedProvider {
 public:
  explicit RecordedProvider(RecordedOptions o);
  ~RecordedProvider();
  int start(const std::string& host = "127.0.0.1", int port = 0);  // the port
  void stop();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Test controls (also over HTTP).
  bool next();                          // to the next snapshot; false at the last
  void set_mode(const std::string& m);  // ok, rejected, quota, 429, malformed, partial, mistyped, slow, down, gone
  std::string snapshot() const;
  long requests() const;  // counted requests (controls excluded)
  std::map<std::string, long> by_endpoint() const;

  // Fills the recorded time tokens (kick-off, today, now) of a fixture text.
  static std::string render(std::string text, int64_t kickoff_ms, int64_t now_ms);

 private:
  void serve();
  std::string answer(const std::string& method, const std::string& target, const std::string& key, int& status,
                     std::vector<std::pair<std::string, std::string>>& headers, bool& drop);
  std::string file_for(const std::string& path, const std::map<std::string, std::string>& q) const;

  RecordedOptions opts_;
  std::vector<std::string> snapshots_;
  mutable std::mutex mu_;
  size_t at_ = 0;
  std::string mode_ = "ok";
  long used_ = 0, counted_ = 0;
  std::map<std::string, long> by_endpoint_;
  std::vector<int64_t> minute_;
  int port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ds::upstream::testing
