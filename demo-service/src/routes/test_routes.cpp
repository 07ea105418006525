// Test controls: only registered routes answer when the service runs with --test-controls and
// the caller is on loopback (the router checks both).
#include "routes.hpp"
#include "world/views.hpp"

namespace ds {

void register_test_routes(Router& r, Services& s) {
  const std::string t = "/__test";
  r.add("POST", t + "/matches/{id}/goal", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    std::string side = b.value("side", "home");
    if (side != "home" && side != "away") throw ApiFailure(400, 400, "side must be home or away");
    s.tick();
    if (!s.world.force_goal(c.param("id"), side == "home" ? 0 : 1))
      throw ApiFailure(409, 409, "match not found or not in play");
    return ok(world::match_json(s.world, *s.world.find(c.param("id"))));
  });
  r.add("POST", t + "/matches/{id}/status", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    s.tick();
    if (!s.world.force_status(c.param("id"), b.value("status", "")))
      throw ApiFailure(409, 409, "unknown match or status (1H, HT, 2H, FT, UNKNOWN, POSTPONED)");
    return ok(world::match_json(s.world, *s.world.find(c.param("id"))));
  });
  r.add("POST", t + "/clock/advance", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    double minutes = b.value("minutes", 0.0);
    if (!(minutes >= 0 && minutes <= 24 * 60)) throw ApiFailure(400, 400, "minutes out of range");
    s.clock.advance(static_cast<int64_t>(minutes * 60000));
    s.tick();
    return ok({{"now", world::iso_time(s.world.now(), true)}});
  });
  r.add("POST", t + "/feed/drop", Access::LoopbackTest, [&s](Ctx&) {
    size_t n = s.feed.connections();
    s.feed.drop_all();
    return ok({{"dropped", n}});
  });
  r.add("POST", t + "/faults", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    std::string path = b.value("path", "");
    FaultInjector::Fault f;
    f.remaining = std::clamp(b.value("count", 1), 1, 10000);
    f.status = b.value("status", 0);
    f.delay_ms = std::clamp(b.value("delayMs", 0), 0, 60000);
    if (path.empty() || path[0] != '/' || (f.status != 0 && (f.status < 400 || f.status > 599)))
      throw ApiFailure(400, 400, "need path and a status of 400-599 or a delay");
    s.faults.set(path, f);
    return ok(nullptr);
  });
  r.add("POST", t + "/faults/clear", Access::LoopbackTest, [&s](Ctx&) {
    s.faults.clear();
    return ok(nullptr);
  });
  r.add("GET", t + "/state", Access::LoopbackTest, [&s](Ctx&) {
    s.tick();
    return ok({{"now", world::iso_time(s.world.now(), true)},
               {"feedConnections", s.feed.connections()},
               {"feedSubscriptions", s.feed.subscriptions()}});
  });
  r.add("POST", t + "/feed/burst", Access::LoopbackTest, [&s](Ctx& c) {
    json b = c.body();
    std::string id = b.value("matchId", "bench");
    int count = std::clamp(b.value("count", 100), 1, 10000000);
    int interval = std::clamp(b.value("intervalUs", 1000), 0, 10000000);
    if (!s.feed_burst) throw ApiFailure(503, 503, "not available");
    s.feed_burst(id, count, interval);
    return ok({{"matchId", id}, {"count", count}});
  });
}

}  // namespace ds
