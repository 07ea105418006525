#pragma once
// Test control "feed/burst": timed synthetic messages on the feed, each stamped with its send
// time, so that a load client can measure delivery delays. Runs on the world thread and
// publishes through the same hand-off as the world's own updates.
#include <boost/asio.hpp>

#include <atomic>
#include <string>

#include "feed_bus.hpp"

namespace ds {

class FeedBursts {
 public:
  static constexpr int kMaxRunning = 4;
  FeedBursts(boost::asio::io_context& ioc, FeedBus& bus) : ioc_(ioc), bus_(bus) {}
  // Any thread. False when kMaxRunning bursts are running already.
  bool start(const std::string& id, int count, int interval_us);

 private:
  struct Burst;
  void step(const std::shared_ptr<Burst>& b);
  boost::asio::io_context& ioc_;
  FeedBus& bus_;
  std::atomic<int> running_{0};
};

}  // namespace ds
