#include "services.hpp"

#include "world/views.hpp"

namespace ds {

Services::Services(const Config& c)
    : cfg(c),
      clock(c.start_ms ? c.start_ms : wall_ms(), c.speed),
      store(c.db),
      auth(store, c.token_ttl, c.refresh_ttl),
      world(c.seed, c.matches, clock.now()),
      limiter(c.rate_limit),
      logins(c.rate_limit > 0 ? 60 : 0) {
  auth.ensure_schema();
  world.wants_odds = [this](const std::string& id) { return feed.has(id); };
  // The world's changes go to the feed as frames encoded once. A slow socket keeps only the
  // newest state of a match and the newest prices of each book and market.
  world.on_live = [this](const world::Match& m) {
    if (!feed.has(m.id)) return;
    feed.publish(m.id, text_frame(world::live_message(world, m).dump(), m.id + "/live"));
  };
  world.on_odds = [this](const world::Match& m, int bm, int mk, const world::Snap& s) {
    if (!feed.has(m.id)) return;
    feed.publish(m.id, text_frame(world::odds_message(m, bm, mk, s).dump(),
                                  m.id + "/" + std::to_string(bm) + "/" + std::to_string(mk)));
  };
}

}  // namespace ds
