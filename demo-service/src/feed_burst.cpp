#include "feed_burst.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace ds {

namespace {
constexpr int kChunk = 1000;  // messages per turn when there is no interval
}

struct FeedBursts::Burst {
  explicit Burst(boost::asio::io_context& ioc) : timer(ioc) {}
  std::string id;
  int left = 0;
  int interval_us = 0;
  int64_t seq = 0;
  // When the next message is due: the schedule is kept from the start, so a turn that came
  // late sends what fell due meanwhile instead of stretching the burst.
  std::chrono::steady_clock::time_point next;
  boost::asio::steady_timer timer;
};

bool FeedBursts::start(const std::string& id, int count, int interval_us) {
  if (running_.fetch_add(1) >= kMaxRunning) {
    running_.fetch_sub(1);
    return false;
  }
  auto b = std::make_shared<Burst>(ioc_);
  b->id = id;
  b->left = count;
  b->interval_us = interval_us;
  b->next = std::chrono::steady_clock::now();
  boost::asio::post(ioc_, [this, b] { step(b); });
  return true;
}

void FeedBursts::step(const std::shared_ptr<Burst>& b) {
  // Without an interval the messages go out in chunks, so other work gets its turn between them.
  int due = kChunk;
  if (b->interval_us > 0) {
    const auto now = std::chrono::steady_clock::now();
    due = 0;
    for (; b->next <= now && due < kChunk; b->next += std::chrono::microseconds(b->interval_us)) ++due;
  }
  for (int i = 0; i < due && b->left > 0; ++i, --b->left) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    nlohmann::json m = {{"matchId", b->id}, {"channel", "bench"}, {"data", {{"seq", ++b->seq}, {"sentUs", us}}}};
    bus_.publish(b->id, text_frame(m.dump()));
  }
  if (b->left <= 0) {
    running_.fetch_sub(1);
    return;
  }
  if (b->interval_us <= 0) {
    boost::asio::post(ioc_, [this, b] { step(b); });
    return;
  }
  b->timer.expires_at(b->next);
  b->timer.async_wait([this, b](boost::system::error_code ec) {
    if (!ec) step(b);
    else running_.fetch_sub(1);
  });
}

}  // namespace ds
