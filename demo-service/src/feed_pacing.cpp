#include "feed_pacing.hpp"

namespace ds {

void WriteRounds::want(std::shared_ptr<PacedWriter> w) {
  due_.push_back(std::move(w));
  if (armed_) return;
  armed_ = true;
  const auto next = last_ + gap_;
  if (next <= std::chrono::steady_clock::now()) {
    // After the current handler: frames handed over in the same batch join this round.
    boost::asio::post(ioc_, [this] { run(); });
  } else {
    timer_.expires_at(next);
    timer_.async_wait([this](boost::system::error_code) { run(); });
  }
}

void WriteRounds::run() {
  armed_ = false;
  last_ = std::chrono::steady_clock::now();
  due_.swap(spare_);
  for (auto& w : spare_) w->write_round();
  spare_.clear();
}

}  // namespace ds
