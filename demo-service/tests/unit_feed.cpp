// Feed registry and rate limiter.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "feed_burst.hpp"
#include "feed_bus.hpp"
#include "feed_hub.hpp"
#include "rate_limit.hpp"

namespace {

struct Sink : ds::FeedSink {
  ds::FeedHub* hub = nullptr;
  std::vector<std::string> got;
  bool dropped = false;
  size_t drop_after = SIZE_MAX;
  void deliver(const ds::FramePtr& m) override {
    got.emplace_back(m->payload());
    if (got.size() >= drop_after) drop();
  }
  void drop() override {
    dropped = true;
    hub->detach(this);
  }
};

TEST(FeedHub, DeliversOnlyToSubscribersAndForgetsDetachedSinks) {
  ds::FeedHub hub;
  Sink a, b;
  a.hub = b.hub = &hub;
  hub.attach(&a, "ta");
  hub.attach(&b, "tb");
  EXPECT_EQ(hub.subscribe(&a, {"1", "2", "2", ""}), (std::vector<std::string>{"1", "2"}));
  hub.subscribe(&b, {"2"});
  auto msg = ds::text_frame("m");
  hub.publish("1", msg);
  hub.publish("2", msg);
  hub.publish("3", msg);
  EXPECT_EQ(a.got.size(), 2u);
  EXPECT_EQ(b.got.size(), 1u);
  hub.unsubscribe(&a, {"2"});
  hub.publish("2", msg);
  EXPECT_EQ(a.got.size(), 2u);
  EXPECT_EQ(b.got.size(), 2u);
  hub.detach(&b);
  EXPECT_FALSE(hub.has("2"));
  EXPECT_EQ(hub.subscriptions(), 1u);
  EXPECT_EQ(hub.connections(), 1u);
}

// Connections end with their token; the check runs once per token, not once per connection.
TEST(FeedHub, DropsTheConnectionsOfTokensThatAreGone) {
  ds::FeedHub hub;
  Sink a1, a2, b;
  a1.hub = a2.hub = b.hub = &hub;
  hub.attach(&a1, "old");
  hub.attach(&a2, "old");
  hub.attach(&b, "new");
  hub.subscribe(&a1, {"1"});
  std::map<std::string, int> asked;
  EXPECT_EQ(hub.drop_tokens([&](const std::string& t) { return ++asked[t], t == "old"; }), 2u);
  EXPECT_EQ(asked, (std::map<std::string, int>{{"old", 1}, {"new", 1}}));
  EXPECT_TRUE(a1.dropped && a2.dropped);
  EXPECT_FALSE(b.dropped);
  EXPECT_EQ(hub.connections(), 1u);
  EXPECT_FALSE(hub.has("1"));
}

// Wrong passwords back off 1 s, 2 s, 4 s … after the free ones; a success clears them; the
// attempts a minute are capped whatever their outcome.
TEST(LoginGuard, BacksOffAfterFailuresAndCapsAttempts) {
  ds::LoginGuard g(60, 3);
  int64_t t = 1'000'000;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(g.admit("a", t), 0) << i;
    g.failed("a", t);
  }
  EXPECT_EQ(g.admit("a", t), 1);
  EXPECT_EQ(g.admit("b", t), 0) << "per address";
  t += 1000;
  ASSERT_EQ(g.admit("a", t), 0);
  g.failed("a", t);
  EXPECT_EQ(g.admit("a", t + 500), 2);
  t += 2000;
  ASSERT_EQ(g.admit("a", t), 0);
  g.failed("a", t);
  EXPECT_EQ(g.admit("a", t), 4);
  g.succeeded("a");
  EXPECT_EQ(g.admit("a", t), 0);
  // 60 a minute at most: the bucket is nearly spent by now.
  int allowed = 0;
  for (int i = 0; i < 100; ++i) allowed += g.admit("c", t) == 0;
  EXPECT_EQ(allowed, 60);
  EXPECT_GE(g.admit("c", t), 1);
  ds::LoginGuard off(0, 3);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(off.admit("d", t), 0) << "no attempt cap when off";
}

TEST(FeedHub, CapsSubscriptionsPerSocketAndSurvivesDropDuringPublish) {
  ds::FeedHub hub;
  Sink a, b;
  a.hub = b.hub = &hub;
  hub.attach(&a, "ta");
  hub.attach(&b, "tb");
  std::vector<std::string> ids;
  for (size_t i = 0; i < ds::FeedHub::kMaxIdsPerSocket + 10; ++i) ids.push_back(std::to_string(i));
  EXPECT_EQ(hub.subscribe(&a, ids).size(), ds::FeedHub::kMaxIdsPerSocket);
  hub.subscribe(&b, {"7"});
  a.drop_after = 1;  // a drops itself while the message is being delivered
  hub.publish("7", ds::text_frame("x"));
  EXPECT_TRUE(a.dropped);
  EXPECT_EQ(b.got.size(), 1u);
  EXPECT_EQ(hub.subscriptions(), 1u);
  hub.drop_all();
  EXPECT_TRUE(b.dropped);
  EXPECT_EQ(hub.connections(), 0u);
}

// The flat subscriber lists against a plain model: random subscribes, unsubscribes and
// detaches, with sinks that drop, or subscribe others, while a frame is being delivered.
// Every publish must reach exactly the sinks the model holds at that moment, once each.
TEST(FeedHub, FlatListsFollowAModelThroughChurnDuringPublish) {
  struct Churn : ds::FeedSink {
    ds::FeedHub* hub = nullptr;
    int n = 0;
    std::function<void(Churn*)> on_deliver;
    void deliver(const ds::FramePtr&) override {
      ++n;
      if (on_deliver) on_deliver(this);
    }
    void drop() override { hub->detach(this); }
  };
  constexpr int kSinks = 40, kIds = 5;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    ds::FeedHub hub;
    std::vector<Churn> sinks(kSinks);
    std::map<Churn*, std::set<std::string>> model;  // attached sinks → their ids
    uint32_t r = seed;
    auto rnd = [&r](uint32_t n) {
      r = r * 1664525u + 1013904223u;
      return (r >> 8) % n;
    };
    auto id_of = [](uint32_t k) { return std::string("m") + std::to_string(k); };
    for (auto& s : sinks) {
      s.hub = &hub;
      hub.attach(&s, "t");
      model[&s];
    }
    for (int step = 0; step < 400; ++step) {
      Churn* s = &sinks[rnd(kSinks)];
      const std::string id = id_of(rnd(kIds));
      const uint32_t op = rnd(10);
      if (op < 4) {
        if (model.count(s)) {
          hub.subscribe(s, {id});
          model[s].insert(id);
        }
      } else if (op < 6) {
        hub.unsubscribe(s, {id});
        if (model.count(s)) model[s].erase(id);
      } else if (op < 7) {
        hub.detach(s);
        model.erase(s);
      } else {
        // While this frame goes out, a few receivers leave and one subscribes a sink that
        // does not get this frame (it joined after the walk began).
        std::set<Churn*> expect;
        for (auto& [k, ids] : model)
          if (ids.count(id)) expect.insert(k);
        std::set<Churn*> leavers;
        for (int i = 0; i < 3; ++i) leavers.insert(&sinks[rnd(kSinks)]);
        Churn* joiner = &sinks[rnd(kSinks)];
        std::vector<int> before(kSinks);
        for (int i = 0; i < kSinks; ++i) before[i] = sinks[i].n;
        bool joined = false;
        for (auto& c : sinks)
          c.on_deliver = [&](Churn* me) {
            if (!joined && model.count(joiner) && !model[joiner].count(id)) {
              joined = true;
              hub.subscribe(joiner, {id});
              model[joiner].insert(id);
            }
            if (leavers.count(me)) {
              me->drop();
              model.erase(me);
            }
          };
        hub.publish(id, ds::text_frame("x"));
        for (auto& c : sinks) c.on_deliver = nullptr;
        for (int i = 0; i < kSinks; ++i) {
          Churn* c = &sinks[i];
          // Leavers drop on their own delivery, the joiner came too late for this frame.
          ASSERT_EQ(c->n - before[i], expect.count(c) ? 1 : 0) << "seed " << seed << " step " << step << " sink " << i;
        }
      }
      // The counts and the per-id view agree with the model after every step.
      size_t subs = 0;
      std::set<std::string> held;
      for (auto& [k, ids] : model) {
        subs += ids.size();
        held.insert(ids.begin(), ids.end());
      }
      ASSERT_EQ(hub.subscriptions(), subs) << "seed " << seed << " step " << step;
      ASSERT_EQ(hub.connections(), model.size()) << "seed " << seed << " step " << step;
      for (uint32_t k = 0; k < kIds; ++k)
        ASSERT_EQ(hub.has(id_of(k)), held.count(id_of(k)) > 0) << "seed " << seed << " step " << step;
    }
  }
}

// Across io threads (run inline here): a frame reaches the subscribers of every shard, and the
// totals follow subscriptions and tokens as shards gain and lose them.
TEST(FeedBus, HandsFramesToEveryShardAndKeepsTotals) {
  ds::FeedBus bus;
  std::vector<std::function<void()>> queued;
  for (int i = 0; i < 2; ++i) bus.add_shard([&](std::function<void()> f) { queued.push_back(std::move(f)); });
  auto run = [&] {
    auto q = std::move(queued);
    queued.clear();
    for (auto& f : q) f();
  };
  Sink a, b;
  a.hub = &bus.hub(0);
  b.hub = &bus.hub(1);
  bus.hub(0).attach(&a, "t");
  bus.hub(1).attach(&b, "t");
  bus.hub(0).subscribe(&a, {"m"});
  bus.hub(1).subscribe(&b, {"m", "n"});
  EXPECT_TRUE(bus.has("m") && bus.has("n"));
  EXPECT_EQ(bus.connections(), 2u);
  EXPECT_EQ(bus.subscriptions(), 3u);
  EXPECT_EQ(bus.tokens(), std::vector<std::string>{"t"});
  bus.publish("m", ds::text_frame("1"));
  bus.publish("m", ds::text_frame("2"));
  bus.publish("x", ds::text_frame("nobody"));
  EXPECT_TRUE(a.got.empty()) << "delivered on the shard's own thread, not the publisher's";
  EXPECT_EQ(queued.size(), 2u) << "one wake-up per shard for both frames";
  run();
  EXPECT_EQ(a.got, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(b.got, (std::vector<std::string>{"1", "2"}));
  bus.hub(1).detach(&b);
  EXPECT_FALSE(bus.has("n"));
  EXPECT_TRUE(bus.has("m"));
  bus.hub(0).detach(&a);
  EXPECT_FALSE(bus.has("m"));
  EXPECT_TRUE(bus.tokens().empty());
  EXPECT_EQ(bus.subscriptions(), 0u);
}

// A burst keeps its rate when its thread was busy: the turn that comes late sends what fell due
// meanwhile, so the load a benchmark asks for is the load it gets.
TEST(FeedBursts, KeepTheirScheduleWhenATurnComesLate) {
  using clock = std::chrono::steady_clock;
  boost::asio::io_context ioc;
  ds::FeedBus bus;
  bus.add_shard([](std::function<void()> f) { f(); });
  struct Stamped : Sink {
    std::vector<clock::time_point> at;
    void deliver(const ds::FramePtr& m) override {
      at.push_back(clock::now());
      Sink::deliver(m);
    }
  } sink;
  sink.hub = &bus.hub(0);
  bus.hub(0).attach(&sink, "t");
  bus.hub(0).subscribe(&sink, {"b"});
  ds::FeedBursts bursts(ioc, bus);
  constexpr int kCount = 30;
  constexpr auto kInterval = std::chrono::milliseconds(5);
  // The thread is busy for 60 ms when the burst starts: twelve intervals.
  boost::asio::post(ioc, [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
  const auto start = clock::now();
  ASSERT_TRUE(bursts.start("b", kCount, static_cast<int>(std::chrono::microseconds(kInterval).count())));
  ioc.run();

  ASSERT_EQ(sink.got.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i)
    EXPECT_NE(sink.got[static_cast<size_t>(i)].find("\"seq\":" + std::to_string(i + 1) + "}"), std::string::npos)
        << sink.got[static_cast<size_t>(i)];
  // On schedule alone the first ten would span 45 ms; the late turn sends them together.
  EXPECT_LT(sink.at[9] - sink.at[0], std::chrono::milliseconds(20))
      << "the late turn sends the messages that fell due while the thread was busy";
  EXPECT_GE(sink.at.back() - start, (kCount - 1) * kInterval) << "and no more: the rest keep their times";
}

TEST(RateLimiter, RefillsOverTimeAndNamesTheWait) {
  ds::RateLimiter rl(60);  // one per second, burst of 60
  int64_t t = 1'000'000;
  for (int i = 0; i < 60; ++i) ASSERT_EQ(rl.take("k", t), 0) << i;
  EXPECT_EQ(rl.take("k", t), 1);
  EXPECT_EQ(rl.take("other", t), 0);  // keys are independent
  EXPECT_EQ(rl.take("k", t + 1000), 0);
  EXPECT_EQ(rl.take("k", t + 1000), 1);
  ds::RateLimiter slow(2);  // one per 30 s
  slow.take("k", t);
  slow.take("k", t);
  EXPECT_EQ(slow.take("k", t), 30);
  EXPECT_EQ(ds::RateLimiter(0).take("k", t), 0);  // off
  // Idle callers are forgotten.
  rl.take("k", t + 10 * 60'000);
  EXPECT_EQ(rl.size(), 1u);
}

}  // namespace
