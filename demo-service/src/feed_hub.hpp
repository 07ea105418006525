#pragma once
// Subscription registry of the live feed. Sockets register as sinks; a message for a match
// is serialised once and shared by every subscriber's queue.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ds {

class FeedSink {
 public:
  virtual ~FeedSink() = default;
  virtual void deliver(const std::shared_ptr<const std::string>& msg) = 0;
  virtual void drop() = 0;  // close the connection now
};

class FeedHub {
 public:
  static constexpr size_t kMaxIdsPerSocket = 5000;

  // token: the access token the connection was opened with.
  void attach(FeedSink* s, std::string token) { sinks_[s] = std::move(token); }
  void detach(FeedSink* s);
  // Returns the ids that were newly subscribed.
  std::vector<std::string> subscribe(FeedSink* s, const std::vector<std::string>& ids);
  void unsubscribe(FeedSink* s, const std::vector<std::string>& ids);
  bool has(const std::string& id) const { return subs_.count(id) > 0; }
  void publish(const std::string& id, const std::shared_ptr<const std::string>& msg);
  void drop_all();
  // Closes the connections whose token `gone` says is no longer valid (asked once per token).
  size_t drop_tokens(const std::function<bool(const std::string& token)>& gone);
  size_t connections() const { return sinks_.size(); }
  size_t subscriptions() const;

 private:
  std::unordered_map<FeedSink*, std::string> sinks_;  // with its token
  std::unordered_map<std::string, std::unordered_set<FeedSink*>> subs_;
  std::unordered_map<FeedSink*, std::unordered_set<std::string>> by_sink_;
};

}  // namespace ds
