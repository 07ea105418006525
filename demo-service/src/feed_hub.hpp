#pragma once
// Subscription registry of the live feed on one io thread: the sockets of that thread register
// as sinks, and a frame for a match goes to each of its subscribers. Only the owning thread
// calls it; the counts may be read from anywhere.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "feed_frame.hpp"

namespace ds {

class FeedSink {
 public:
  virtual ~FeedSink() = default;
  virtual void deliver(const FramePtr& frame) = 0;
  virtual void drop() = 0;  // close the connection now
};

class FeedHub {
 public:
  static constexpr size_t kMaxIdsPerSocket = 5000;

  // Told when this registry starts or stops holding an id or a token, so that totals across
  // threads can be kept without reading this one.
  struct Listener {
    virtual ~Listener() = default;
    virtual void id_added(const std::string& id) = 0;
    virtual void id_removed(const std::string& id) = 0;
    virtual void token_added(const std::string& token) = 0;
    virtual void token_removed(const std::string& token) = 0;
  };
  explicit FeedHub(Listener* l = nullptr) : listener_(l) {}
  FeedHub(const FeedHub&) = delete;
  FeedHub& operator=(const FeedHub&) = delete;

  // token: the access token the connection was opened with.
  void attach(FeedSink* s, std::string token);
  void detach(FeedSink* s);
  // Returns the ids that were newly subscribed.
  std::vector<std::string> subscribe(FeedSink* s, const std::vector<std::string>& ids);
  void unsubscribe(FeedSink* s, const std::vector<std::string>& ids);
  bool has(const std::string& id) const;
  void publish(const std::string& id, const FramePtr& frame);
  void drop_all();
  // Closes the connections whose token `gone` says is no longer valid (asked once per token).
  size_t drop_tokens(const std::function<bool(const std::string& token)>& gone);
  size_t connections() const { return n_sinks_.load(std::memory_order_relaxed); }
  size_t subscriptions() const { return n_subs_.load(std::memory_order_relaxed); }

 private:
  // The subscribers of one id in a flat list: a publish walks it without hashing. A sink that
  // leaves while the list is being walked leaves a hole, closed when the walk ends.
  struct Subscribers {
    std::vector<FeedSink*> sinks;
    size_t holes = 0;
    int walking = 0;
  };
  using SubMap = std::unordered_map<std::string, Subscribers>;
  void remove_sub(const std::string& id, FeedSink* s, size_t at);
  void close_holes(const std::string& id);

  Listener* listener_;
  std::unordered_map<FeedSink*, std::string> sinks_;  // with its token
  SubMap subs_;
  // Each sink's ids, with its place in that id's list.
  std::unordered_map<FeedSink*, std::unordered_map<std::string, size_t>> by_sink_;
  std::atomic<size_t> n_sinks_{0}, n_subs_{0};
};

}  // namespace ds
