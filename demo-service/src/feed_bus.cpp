/*
 * Carries frames from any publishing thread to the hubs, each of which is touched only on its own
 * shard's thread. Publishing fills the inboxes and draining empties them in batches, while the
 * hubs report back through the listener calls to keep shared counts of ids and tokens. Those
 * counts let a publish skip an id nobody holds. The shard list itself has no lock, so it must be
 * complete before other threads use it.
 */
#include "feed_bus.hpp"

#include <chrono>
#include <future>

namespace ds {

size_t FeedBus::add_shard(Post post) {
  // The base is private, so the conversion has to happen here, where it is accessible, and not
  // inside make_unique.
  Listener* totals = this;
  shards_.push_back(std::make_unique<Shard>(totals, std::move(post)));
  return shards_.size() - 1;
}

void FeedBus::publish(const std::string& id, FramePtr frame) {
  if (!has(id)) return;
  for (auto& sp : shards_) {
    Shard& s = *sp;
    bool wake;
    {
      std::lock_guard lock(s.mu);
      wake = s.inbox.empty();
      s.inbox.emplace_back(id, frame);
    }
    // Three frames queued before the shard runs cause one wake-up, as only the first finds the
    // inbox empty.
    if (wake) s.post([this, &s] { drain(s); });
  }
}

void FeedBus::drain(Shard& s) {
  std::vector<std::pair<std::string, FramePtr>> batch;
  {
    std::lock_guard lock(s.mu);
    // Delivery then runs without the lock, and the inbox continues with the recycled storage.
    batch.swap(s.inbox);
    s.inbox.swap(s.spare);
  }
  for (const auto& [id, frame] : batch) s.hub.publish(id, frame);
  batch.clear();
  std::lock_guard lock(s.mu);
  if (s.spare.capacity() < batch.capacity()) s.spare.swap(batch);
}

bool FeedBus::has(const std::string& id) const {
  std::lock_guard lock(mu_);
  return ids_.count(id) > 0;
}

std::vector<std::string> FeedBus::tokens() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(tokens_.size());
  for (const auto& [t, n] : tokens_) out.push_back(t);
  return out;
}

size_t FeedBus::connections() const {
  size_t n = 0;
  for (const auto& s : shards_) n += s->hub.connections();
  return n;
}

size_t FeedBus::subscriptions() const {
  size_t n = 0;
  for (const auto& s : shards_) n += s->hub.subscriptions();
  return n;
}

void FeedBus::each(const std::function<void(FeedHub&)>& fn) {
  for (auto& sp : shards_) {
    Shard* s = sp.get();
    s->post([s, fn] { fn(s->hub); });
  }
}

void FeedBus::on_all_and_wait(const std::function<void(FeedHub&)>& fn) {
  std::vector<std::future<void>> done;
  for (auto& sp : shards_) {
    Shard* s = sp.get();
    // Shared with the task, so a shard that runs it after the wait has timed out still finds a
    // live promise.
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    s->post([s, fn, p] {
      fn(s->hub);
      p->set_value();
    });
  }
  // The limit applies per shard, so three stuck shards can hold the caller for about six seconds.
  for (auto& f : done) f.wait_for(std::chrono::seconds(2));
}

size_t FeedBus::drop_all() {
  size_t n = connections();
  on_all_and_wait([](FeedHub& h) { h.drop_all(); });
  return n;
}

void FeedBus::drop_token(const std::string& token) {
  on_all_and_wait([token](FeedHub& h) { h.drop_tokens([&](const std::string& t) { return t == token; }); });
}

void FeedBus::id_added(const std::string& id) {
  std::lock_guard lock(mu_);
  ++ids_[id];
}
void FeedBus::id_removed(const std::string& id) {
  std::lock_guard lock(mu_);
  // An id held by two shards survives the first removal and is erased at the second.
  if (auto it = ids_.find(id); it != ids_.end() && --it->second <= 0) ids_.erase(it);
}
void FeedBus::token_added(const std::string& token) {
  std::lock_guard lock(mu_);
  ++tokens_[token];
}
void FeedBus::token_removed(const std::string& token) {
  std::lock_guard lock(mu_);
  if (auto it = tokens_.find(token); it != tokens_.end() && --it->second <= 0) tokens_.erase(it);
}

}  // namespace ds
