#pragma once
// The live feed across io threads: one FeedHub per io thread (its sockets), and a hand-off
// from whoever publishes (the world, test controls) to those threads. A publish appends to each
// thread's inbox under a short lock and wakes the thread only when the inbox was empty, so the
// world never waits for sockets and a busy thread takes many frames per wake-up.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "feed_hub.hpp"

namespace ds {

class FeedBus : private FeedHub::Listener {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // One shard per io thread; `post` runs a function on that thread. Before publishing starts.
  size_t add_shard(Post post);
  size_t shards() const { return shards_.size(); }
  // Only on the shard's own thread.
  FeedHub& hub(size_t shard) { return shards_.at(shard)->hub; }

  // Any thread.
  void publish(const std::string& id, FramePtr frame);
  bool has(const std::string& id) const;
  std::vector<std::string> tokens() const;
  size_t connections() const;
  size_t subscriptions() const;
  // Run on every shard's thread; these wait (a bounded time) until the shards did it, so that
  // a caller's answer reflects the effect. Never call them on an io thread.
  size_t drop_all();
  void drop_token(const std::string& token);
  // Runs fn(hub) on each shard's thread, without waiting.
  void each(const std::function<void(FeedHub&)>& fn);

 private:
  struct Shard {
    explicit Shard(Listener* l, Post p) : hub(l), post(std::move(p)) {}
    FeedHub hub;
    Post post;
    std::mutex mu;
    std::vector<std::pair<std::string, FramePtr>> inbox;
    std::vector<std::pair<std::string, FramePtr>> spare;  // recycled storage
  };
  void drain(Shard& s);
  void on_all_and_wait(const std::function<void(FeedHub&)>& fn);

  void id_added(const std::string& id) override;
  void id_removed(const std::string& id) override;
  void token_added(const std::string& token) override;
  void token_removed(const std::string& token) override;

  std::vector<std::unique_ptr<Shard>> shards_;
  mutable std::mutex mu_;  // the totals below
  std::unordered_map<std::string, int> ids_;     // id → shards holding it
  std::unordered_map<std::string, int> tokens_;  // token → connections
};

}  // namespace ds
