// Test controls: only registered routes answer when the service runs with --test-controls and
// the caller is on loopback (the router checks both).
#include "routes.hpp"
#include "world/views.hpp"

namespace ds {

namespace {
// Counted in messages. At this maximum the product check in the burst route leaves an interval of
// at most 3,000 microseconds.
constexpr int64_t kBurstMaxCount = 200'000;
// Limit on count times interval, in microseconds: 600 seconds. At the longest interval of
// 1,000,000 it leaves room for 600 messages.
constexpr int64_t kBurstMaxUs = 600'000'000;
// The match controls act on the simulation only.
world::World& sim(Services& s) {
  // Null when the world comes from a provider instead of the simulation. The 409 thrown then keeps
  // the handlers from dereferencing it.
  world::World* w = s.sim();
  if (!w) throw ApiFailure(409, 409, "the world is not simulated");
  return *w;
}
}  // namespace

void register_test_routes(Router& r, Services& s) {
  const std::string t = "/__test";
  r.add("POST", t + "/matches/{id}/goal", Access::LoopbackTest, with_world(s, [&s](Ctx& c) {
          json b = c.body();
          std::string side = b.value("side", "home");
          // Checked first because the mapping below turns anything other than "home" into side 1.
          if (side != "home" && side != "away") throw ApiFailure(400, 400, "side must be home or away");
          if (!sim(s).force_goal(c.param("id"), side == "home" ? 0 : 1))
            throw ApiFailure(409, 409, "match not found or not in play");
          // The world's lock from with_world is still held, so the reply shows the match as this
          // call left it. Dereferencing the lookup relies on the success above having found the
          // id.
          return ok(world::match_json(s.world, *s.world.find(c.param("id"))));
        }));
  r.add("POST", t + "/matches/{id}/status", Access::LoopbackTest, with_world(s, [&s](Ctx& c) {
          json b = c.body();
          if (!sim(s).force_status(c.param("id"), b.value("status", "")))
            throw ApiFailure(409, 409, "unknown match or status (1H, HT, 2H, FT, UNKNOWN, POSTPONED)");
          return ok(world::match_json(s.world, *s.world.find(c.param("id"))));
        }));
  r.add("POST", t + "/matches/{id}/steam", Access::LoopbackTest, with_world(s, [&s](Ctx& c) {
          json b = c.body();
          std::string side = b.value("side", "home");
          if (side != "home" && side != "away") throw ApiFailure(400, 400, "side must be home or away");
          if (!sim(s).steam(c.param("id"), side == "home" ? 0 : 1))
            throw ApiFailure(409, 409, "match not found, finished or postponed");
          return ok({{"matchId", c.param("id")}, {"side", side}, {"at", world::iso_time(s.world.now(), true)}});
        }));
  // Not wrapped in with_world, which would tick before the handler runs. Here the clock has to
  // move first, so that the tick carries the world over the added time and the reply gives the new
  // time. Both steps share one lock because the world thread reads the same clock.
  r.add("POST", t + "/clock/advance", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    double minutes = b.value("minutes", 0.0);
    // Written as a negated range so that a NaN would fail too. The upper bound is one day, and
    // fractions work: 0.5 minutes becomes 30,000 ms.
    if (!(minutes >= 0 && minutes <= 24 * 60)) throw ApiFailure(400, 400, "minutes out of range");
    auto lock = s.world_lock();
    s.clock.advance(static_cast<int64_t>(minutes * 60000));
    s.tick();
    return ok({{"now", world::iso_time(s.world.now(), true)}});
  });
  r.add("POST", t + "/feed/drop", Access::LoopbackTest, [&s](Ctx&) { return ok({{"dropped", s.feed.drop_all()}}); });
  r.add("POST", t + "/faults", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    std::string path = b.value("path", "");
    FaultInjector::Fault f;
    // Out-of-range counts and delays are pulled to the nearest bound, so a count of 0 becomes 1. A
    // bad status is refused below instead.
    f.remaining = std::clamp(int_field(b, "count", 1), 1, 10000);
    f.status = int_field(b, "status", 0);
    f.delay_ms = std::clamp(int_field(b, "delayMs", 0), 0, 60000);
    if (path.empty() || path[0] != '/' || (f.status != 0 && (f.status < 400 || f.status > 599)))
      throw ApiFailure(400, 400, "need path and a status of 400-599 or a delay");
    s.faults.set(path, f);
    return ok(nullptr);
  });
  r.add("POST", t + "/faults/clear", Access::LoopbackTest, [&s](Ctx&) {
    s.faults.clear();
    return ok(nullptr);
  });
  r.add("GET", t + "/state", Access::LoopbackTest, with_world(s, [&s](Ctx&) {
          return ok({{"now", world::iso_time(s.world.now(), true)},
                     {"feedConnections", s.feed.connections()},
                     {"feedSubscriptions", s.feed.subscriptions()}});
        }));
  r.add("POST", t + "/feed/burst", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    std::string id = b.value("matchId", "bench");
    // Kept in 64 bits because the product is formed before its own limit is tested: 200,000 times
    // 1,000,000 would overflow an int.
    int64_t count = int_field(b, "count", int64_t{100});
    int64_t interval = int_field(b, "intervalUs", int64_t{1000});
    // Bounded so that a stray call cannot keep the feed busy for long.
    if (id.empty() || id.size() > 64 || count < 1 || count > kBurstMaxCount || interval < 0 || interval > 1'000'000 ||
        count * interval > kBurstMaxUs)
      throw ApiFailure(400, 400, "count 1-200000, intervalUs 0-1000000, at most 10 minutes in all");
    // Empty unless a Server is alive: its constructor sets this and its destructor clears it.
    // Calling an empty std::function would throw.
    if (!s.feed_burst) throw ApiFailure(503, 503, "not available");
    if (!s.feed_burst(id, static_cast<int>(count), static_cast<int>(interval)))
      throw ApiFailure(409, 409, "too many bursts running");
    return ok({{"matchId", id}, {"count", count}});
  });
}

}  // namespace ds
