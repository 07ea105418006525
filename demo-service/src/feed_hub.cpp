#include "feed_hub.hpp"

namespace ds {

void FeedHub::attach(FeedSink* s, std::string token) {
  auto [it, added] = sinks_.emplace(s, std::move(token));
  // Attaching the same sink twice keeps the first token and leaves the counts alone.
  if (!added) return;
  n_sinks_.fetch_add(1, std::memory_order_relaxed);
  if (listener_) listener_->token_added(it->second);
}

bool FeedHub::has(const std::string& id) const {
  auto it = subs_.find(id);
  return it != subs_.end() && it->second.sinks.size() > it->second.holes;
}

// `at`: the sink's place in the id's list. The caller forgets the sink's own entry.
void FeedHub::remove_sub(const std::string& id, FeedSink* s, size_t at) {
  auto jt = subs_.find(id);
  if (jt == subs_.end() || at >= jt->second.sinks.size() || jt->second.sinks[at] != s) return;
  Subscribers& list = jt->second;
  if (list.walking > 0) {
    list.sinks[at] = nullptr;
    ++list.holes;
    return;
  }
  // Swap the last one in: the order of delivery among a match's sockets does not matter.
  FeedSink* last = list.sinks.back();
  list.sinks[at] = last;
  list.sinks.pop_back();
  if (last != s) by_sink_[last][id] = at;
  if (list.sinks.empty()) {
    subs_.erase(jt);
    if (listener_) listener_->id_removed(id);
  }
}

void FeedHub::close_holes(const std::string& id) {
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  Subscribers& list = it->second;
  if (list.holes == 0) return;
  size_t w = 0;
  for (size_t r = 0; r < list.sinks.size(); ++r) {
    FeedSink* s = list.sinks[r];
    if (!s) continue;
    if (w != r) {
      list.sinks[w] = s;
      by_sink_[s][it->first] = w;
    }
    ++w;
  }
  list.sinks.resize(w);
  list.holes = 0;
  if (list.sinks.empty()) {
    subs_.erase(it);
    if (listener_) listener_->id_removed(id);
  }
}

void FeedHub::detach(FeedSink* s) {
  if (auto st = sinks_.find(s); st != sinks_.end()) {
    std::string token = std::move(st->second);
    sinks_.erase(st);
    n_sinks_.fetch_sub(1, std::memory_order_relaxed);
    if (listener_) listener_->token_removed(token);
  }
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  // Taken out first: removing may move other sinks and rewrite their entries.
  auto mine = std::move(it->second);
  by_sink_.erase(it);
  for (const auto& [id, at] : mine) remove_sub(id, s, at);
  n_subs_.fetch_sub(mine.size(), std::memory_order_relaxed);
}

std::vector<std::string> FeedHub::subscribe(FeedSink* s, const std::vector<std::string>& ids) {
  std::vector<std::string> added;
  auto& mine = by_sink_[s];
  for (const auto& id : ids) {
    if (id.empty() || id.size() > 64) continue;
    if (mine.size() >= kMaxIdsPerSocket) break;
    if (mine.count(id)) continue;
    auto& list = subs_[id];
    if (list.sinks.empty() && listener_) listener_->id_added(id);
    mine.emplace(id, list.sinks.size());
    list.sinks.push_back(s);
    added.push_back(id);
  }
  n_subs_.fetch_add(added.size(), std::memory_order_relaxed);
  return added;
}

void FeedHub::unsubscribe(FeedSink* s, const std::vector<std::string>& ids) {
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  for (const auto& id : ids) {
    auto jt = it->second.find(id);
    if (jt == it->second.end()) continue;
    const size_t at = jt->second;
    it->second.erase(jt);
    n_subs_.fetch_sub(1, std::memory_order_relaxed);
    remove_sub(id, s, at);
  }
}

void FeedHub::publish(const std::string& id, const FramePtr& frame) {
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  // The entry stays put while walked (its removal is deferred; a rehash keeps it in place); a
  // sink may drop, and so detach, while we deliver, and one that subscribes meanwhile waits
  // for the next frame.
  Subscribers& list = it->second;
  ++list.walking;
  for (size_t i = 0, n = list.sinks.size(); i < n; ++i)
    if (FeedSink* s = list.sinks[i]) s->deliver(frame);
  if (--list.walking == 0 && list.holes > 0) close_holes(id);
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
