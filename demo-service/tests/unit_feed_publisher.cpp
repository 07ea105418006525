// The world on the feed: the frames of its notifications and of a new subscriber's snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "feed_publisher.hpp"
#include "services.hpp"

namespace {

struct Sink : ds::FeedSink {
  std::vector<ds::FramePtr> got;
  void deliver(const ds::FramePtr& f) override { got.push_back(f); }
  void drop() override {}
};

const ds::world::MatchState* first(ds::Services& s, const std::function<bool(const ds::world::MatchState&)>& pick) {
  for (const auto* m : s.world.matches())
    if (pick(*m)) return m;
  return nullptr;
}

// Services wires its world to the feed: a live notification and an odds capture of a subscribed
// match reach its subscriber as one frame each, keyed by match (and book and market), and a new
// subscriber's snapshot is the same frame as the notification, for matches in play only.
TEST(FeedPublisher, NotificationsAndSnapshotGiveTheSameKeyedFrames) {
  ds::Config cfg;
  cfg.matches = 40;
  cfg.start_ms = 1780315200000;
  ds::Services s{cfg};
  auto lock = s.world_lock();
  s.tick();
  const auto* live = first(s, [](const auto& m) { return m.live() && m.series(0, 0) && m.series(0, 0)->latest(); });
  const auto* later = first(s, [](const auto& m) { return !m.started(); });
  ASSERT_TRUE(live && later) << "the schedule has a match in play with prices and one not started";

  s.feed.add_shard([](std::function<void()> f) { f(); });
  Sink sink;
  s.feed.hub(0).attach(&sink, "t");
  s.feed.hub(0).subscribe(&sink, {live->id, later->id});

  s.world.on_live(*live);
  s.world.on_odds(*live, 0, 0, *live->series(0, 0)->latest());
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[0]->key, live->id + "/live");
  EXPECT_EQ(sink.got[1]->key, live->id + "/0/0");
  const auto msg = nlohmann::json::parse(sink.got[0]->payload());
  EXPECT_EQ(msg["matchId"], live->id);
  EXPECT_EQ(msg["channel"], "live");
  EXPECT_EQ(nlohmann::json::parse(sink.got[1]->payload())["channel"], "odds");

  const auto snap = ds::live_snapshot(s.world, {later->id, "no-such-match", live->id});
  ASSERT_EQ(snap.size(), 1u) << "only the match in play";
  EXPECT_EQ(snap[0]->key, sink.got[0]->key);
  EXPECT_EQ(snap[0]->bytes, sink.got[0]->bytes);
  s.feed.hub(0).detach(&sink);
}

}  // namespace
