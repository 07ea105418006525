/*
 * Turns match updates into feed frames. Source callbacks publish them on the bus, while a snapshot
 * goes to one sink directly, with the current state of the live matches among its ids.
 */
#include "feed_publisher.hpp"

#include <boost/asio/post.hpp>

#include "world/views.hpp"

namespace ds {

FramePtr live_frame(const world::Source& src, const world::MatchState& m) {
  return text_frame(world::live_message(src, m).dump(), m.id + "/live");
}

// Match "m1", book 2, market 3 gives the key "m1/2/3", so a newer frame replaces only that
// market's.
FramePtr odds_frame(const world::MatchState& m, int book, int market, const world::Snap& s) {
  return text_frame(world::odds_message(m, book, market, s).dump(),
                    m.id + "/" + std::to_string(book) + "/" + std::to_string(market));
}

// The callbacks hold references, so src and bus must outlive them. Asking has() first saves
// encoding updates nobody subscribed to.
void publish_to_feed(world::Source& src, FeedBus& bus) {
  src.on_live = [&src, &bus](const world::MatchState& m) {
    if (bus.has(m.id)) bus.publish(m.id, live_frame(src, m));
  };
  src.on_odds = [&bus](const world::MatchState& m, int book, int market, const world::Snap& s) {
    if (bus.has(m.id)) bus.publish(m.id, odds_frame(m, book, market, s));
  };
}

std::vector<FramePtr> live_snapshot(const world::Source& src, const std::vector<std::string>& ids) {
  std::vector<FramePtr> frames;
  for (const auto& id : ids)
    if (const auto* m = src.find(id); m && m->live()) frames.push_back(live_frame(src, *m));
  return frames;
}

void send_live_snapshot(Services& s, boost::asio::io_context& ioc, std::weak_ptr<FeedSink> sink,
                        std::vector<std::string> ids) {
  s.run_on_world([&s, &ioc, sink = std::move(sink), ids = std::move(ids)] {
    std::vector<FramePtr> frames;
    {
      // The lock covers only the tick and the encoding. Delivery is posted to ioc, where a sink
      // that has gone meanwhile is skipped.
      auto lock = s.world_lock();
      s.tick();
      frames = live_snapshot(s.world, ids);
    }
    if (frames.empty()) return;
    boost::asio::post(ioc, [sink, frames = std::move(frames)] {
      if (auto alive = sink.lock())
        for (const auto& f : frames) alive->deliver(f);
    });
  });
}

}  // namespace ds
