#pragma once
// The world on the feed: each live and odds message is built here, once, as a frame shared by
// every subscriber, with the key under which a slow socket's queue keeps only the newest state
// of a match and the newest prices of each book and market.
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "feed_bus.hpp"
#include "feed_frame.hpp"
#include "services.hpp"
#include "world/source.hpp"

namespace ds {

FramePtr live_frame(const world::Source& src, const world::MatchState& m);
FramePtr odds_frame(const world::MatchState& m, int book, int market, const world::Snap& s);

// Sets the source's live and odds notifications to publish on `bus`; a match nobody subscribed
// to costs no encoding. Both must outlive the source's notifications.
void publish_to_feed(world::Source& src, FeedBus& bus);

// The live frames of those of `ids` in play now, for a new subscriber. Under the world lock.
std::vector<FramePtr> live_snapshot(const world::Source& src, const std::vector<std::string>& ids);

// The same, built on the world thread and handed to `sink` on its io thread (`ioc`) after
// anything published before it, unless the sink has gone by then.
void send_live_snapshot(Services& s, boost::asio::io_context& ioc, std::weak_ptr<FeedSink> sink,
                        std::vector<std::string> ids);

}  // namespace ds
