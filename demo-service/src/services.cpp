#include "services.hpp"

#include <stdexcept>

#include "feed_publisher.hpp"
#if __has_include("upstream/provider.hpp")
#include "upstream/provider.hpp"
#define DS_HAVE_PROVIDER 1
#endif

namespace ds {

namespace {

// The one place where the world's source is chosen.
std::unique_ptr<world::Source> make_source(const Config& c, int64_t now_ms) {
  if (c.source == "sim") return std::make_unique<world::World>(c.seed, c.matches, now_ms);
#ifdef DS_HAVE_PROVIDER
  if (c.source == "api-football") return upstream::make_source(c);
#endif
  throw std::invalid_argument("--source " + c.source + " is not available in this build");
}

}  // namespace

Services::Services(const Config& c)
    : cfg(c),
      clock(c.start_ms ? c.start_ms : wall_ms(), c.speed),
      store(c.db),
      auth(store, c.token_ttl, c.refresh_ttl),
      source(make_source(c, clock.now())),
      world(*source),
      limiter(c.rate_limit),
      logins(c.rate_limit > 0 ? 60 : 0) {
  auth.ensure_schema();
  world.wants_odds = [this](const std::string& id) { return feed.has(id); };
  // The world's changes go to the feed as frames encoded once.
  publish_to_feed(world, feed);
}

}  // namespace ds
