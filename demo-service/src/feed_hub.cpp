/*
 * Keeps subscriptions in two mirrored maps, from id to sinks for publishing and from sink to ids
 * for cleaning up, which must change together. The listener hears only of an id's first and last
 * subscriber here, but of every attached connection's token. Delivering to or dropping a sink can
 * call back into detach, so loops that do so work on copies.
 */
#include "feed_hub.hpp"

namespace ds {

void FeedHub::attach(FeedSink* s, std::string token) {
  auto [it, added] = sinks_.emplace(s, std::move(token));
  // Attaching the same sink twice keeps the first token and leaves the counts alone.
  if (!added) return;
  n_sinks_.fetch_add(1, std::memory_order_relaxed);
  if (listener_) listener_->token_added(it->second);
}

void FeedHub::remove_sub(const std::string& id, FeedSink* s) {
  auto jt = subs_.find(id);
  if (jt == subs_.end()) return;
  jt->second.erase(s);
  if (jt->second.empty()) {
    subs_.erase(jt);
    if (listener_) listener_->id_removed(id);
  }
}

void FeedHub::detach(FeedSink* s) {
  if (auto st = sinks_.find(s); st != sinks_.end()) {
    // Moved out first, because the erase destroys the entry and the listener still needs the
    // token.
    std::string token = std::move(st->second);
    sinks_.erase(st);
    n_sinks_.fetch_sub(1, std::memory_order_relaxed);
    if (listener_) listener_->token_removed(token);
  }
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  // Safe to iterate, since remove_sub changes only the id-to-sinks map.
  for (const auto& id : it->second) remove_sub(id, s);
  n_subs_.fetch_sub(it->second.size(), std::memory_order_relaxed);
  by_sink_.erase(it);
}

std::vector<std::string> FeedHub::subscribe(FeedSink* s, const std::vector<std::string>& ids) {
  std::vector<std::string> added;
  auto& mine = by_sink_[s];
  for (const auto& id : ids) {
    // An unusable id is skipped, whereas reaching the socket's limit ends the loop; ids accepted
    // before that stay subscribed.
    if (id.empty() || id.size() > 64) continue;
    if (mine.size() >= kMaxIdsPerSocket) break;
    if (mine.insert(id).second) {
      auto& set = subs_[id];
      // Tested before the insert, while an empty set still shows that this is the id's first
      // subscriber.
      if (set.empty() && listener_) listener_->id_added(id);
      set.insert(s);
      added.push_back(id);
    }
  }
  n_subs_.fetch_add(added.size(), std::memory_order_relaxed);
  return added;
}

void FeedHub::unsubscribe(FeedSink* s, const std::vector<std::string>& ids) {
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  for (const auto& id : ids) {
    if (!it->second.erase(id)) continue;
    n_subs_.fetch_sub(1, std::memory_order_relaxed);
    remove_sub(id, s);
  }
}

void FeedHub::publish(const std::string& id, const FramePtr& frame) {
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  if (it->second.size() == 1) {  // the common case needs no copy
    // Nothing reached through the iterator is used after deliver, which may detach the sink and
    // erase this set.
    FeedSink* only = *it->second.begin();
    only->deliver(frame);
    return;
  }
  // Copy: a sink may drop (and detach) while we deliver.
  std::vector<FeedSink*> targets(it->second.begin(), it->second.end());
  // A sink that detached during an earlier delivery is no longer registered and is skipped, so its
  // pointer is not followed.
  for (FeedSink* s : targets)
    if (sinks_.count(s)) s->deliver(frame);
}

void FeedHub::drop_all() {
  std::vector<FeedSink*> all;
  for (const auto& [s, tok] : sinks_) all.push_back(s);
  for (FeedSink* s : all)
    if (sinks_.count(s)) s->drop();
}

size_t FeedHub::drop_tokens(const std::function<bool(const std::string& token)>& gone) {
  std::unordered_map<std::string, bool> verdict;
  std::vector<FeedSink*> doomed;
  for (const auto& [s, tok] : sinks_) {
    auto it = verdict.find(tok);
    if (it == verdict.end()) it = verdict.emplace(tok, gone(tok)).first;
    if (it->second) doomed.push_back(s);
  }
  for (FeedSink* s : doomed)
    if (sinks_.count(s)) s->drop();
  // Counts the sinks marked for closing, including one that went away before its turn.
  return doomed.size();
}

}  // namespace ds
