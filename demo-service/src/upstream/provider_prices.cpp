// The gateway's record of prices: each polled capture into the match's series (open, pre-match,
// in-play, half-time, history), bookmakers added to the catalog as they appear.
#include <algorithm>
#include <cmath>

#include "provider.hpp"

namespace ds::upstream {

namespace {

bool same_snap(const world::Snap& a, const world::Snap& b) {
  if (a.n != b.n || std::fabs(a.line - b.line) > 1e-6f) return false;
  for (size_t i = 0; i < a.n; ++i)
    if (std::fabs(a.price[i] - b.price[i]) > 1e-6f) return false;
  return true;
}

}  // namespace

size_t Gateway::book_index(const std::string& name) {
  for (size_t i = 0; i < catalog_->books.size(); ++i)
    if (catalog_->books[i].name == name) return i;
  // A new bookmaker: a new catalog with it at the end (the old one stays valid for its readers).
  auto cat = std::make_shared<world::Catalog>(*catalog_);
  cat->books.push_back({name, false});
  catalog_ = cat;
  for (auto& [id, m] : matches_) m.catalog = catalog_;
  return catalog_->books.size() - 1;
}

void Gateway::apply_captures(const std::string& id, const std::vector<Capture>& caps, bool in_play, bool first_half) {
  auto it = matches_.find(id);
  if (it == matches_.end()) return;
  for (const auto& c : caps) {
    int mk = market_index(c.market);
    if (mk < 0) continue;
    size_t b = book_index(c.book);
    world::MatchState& m = it->second;
    if (m.odds.size() <= b) m.odds.resize(b + 1);
    auto& row = m.odds[b];
    if (row.size() <= static_cast<size_t>(mk)) row.resize(catalog_->markets.size());
    world::Series& s = row[static_cast<size_t>(mk)];
    // After kick-off the provider's pre-match prices are the closing ones: taken once (the
    // gateway may have started during the match), never moved afterwards.
    if (!in_play && m.started() && s.has_pre) continue;
    world::Snap snap = c.snap;
    // A pre-match price stands as of before the kick-off, whenever it was read.
    if (!in_play && m.kickoff > 0) snap.at = std::min(snap.at, m.kickoff - 1000);
    const world::MarketInfo& info = catalog_->markets[static_cast<size_t>(mk)];
    if (info.first_half && (m.phase != world::Phase::NS && m.phase != world::Phase::First)) continue;
    const world::Snap* last = in_play ? (s.has_live ? &s.live : nullptr) : (s.has_pre ? &s.pre : nullptr);
    if (last && same_snap(*last, snap)) continue;  // polled again, nothing moved
    // Our own record of what we polled: the first price seen opens, the last before the break
    // is the half-time price, every change of a main market is history.
    if (!s.has_open) {
      s.open = snap;
      s.has_open = true;
    }
    if (in_play) {
      s.live = snap;
      s.has_live = true;
      if (first_half) {  // the last price before the break is the half-time price
        s.ht = snap;
        s.has_ht = true;
      }
    } else {
      s.pre = snap;
      s.has_pre = true;
    }
    if (info.main) s.history.push_back(snap);
    if (on_odds) on_odds(m, static_cast<int>(b), mk, snap);
  }
}
}  // namespace ds::upstream
