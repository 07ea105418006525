#include "feed_hub.hpp"

namespace ds {

void FeedHub::detach(FeedSink* s) {
  sinks_.erase(s);
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  for (const auto& id : it->second) {
    auto jt = subs_.find(id);
    if (jt == subs_.end()) continue;
    jt->second.erase(s);
    if (jt->second.empty()) subs_.erase(jt);
  }
  by_sink_.erase(it);
}

std::vector<std::string> FeedHub::subscribe(FeedSink* s, const std::vector<std::string>& ids) {
  std::vector<std::string> added;
  auto& mine = by_sink_[s];
  for (const auto& id : ids) {
    if (id.empty() || id.size() > 64) continue;
    if (mine.size() >= kMaxIdsPerSocket) break;
    if (mine.insert(id).second) {
      subs_[id].insert(s);
      added.push_back(id);
    }
  }
  return added;
}

void FeedHub::unsubscribe(FeedSink* s, const std::vector<std::string>& ids) {
  auto it = by_sink_.find(s);
  if (it == by_sink_.end()) return;
  for (const auto& id : ids) {
    if (!it->second.erase(id)) continue;
    auto jt = subs_.find(id);
    if (jt == subs_.end()) continue;
    jt->second.erase(s);
    if (jt->second.empty()) subs_.erase(jt);
  }
}

void FeedHub::publish(const std::string& id, const std::shared_ptr<const std::string>& msg) {
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  // Copy: a sink may drop (and detach) while we deliver.
  std::vector<FeedSink*> targets(it->second.begin(), it->second.end());
  for (FeedSink* s : targets)
    if (sinks_.count(s)) s->deliver(msg);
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
  return doomed.size();
}

size_t FeedHub::subscriptions() const {
  size_t n = 0;
  for (const auto& [s, ids] : by_sink_) n += ids.size();
  return n;
}

}  // namespace ds
