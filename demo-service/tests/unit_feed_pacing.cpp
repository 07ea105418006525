// The write rounds of one io thread, on a test-owned io_context.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "feed_pacing.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records, for each round, when it came and in which of the io_context's handlers.
struct Writer final : ds::PacedWriter {
  explicit Writer(const size_t& handler) : handler(handler) {}
  const size_t& handler;
  std::vector<std::pair<size_t, Clock::time_point>> rounds;
  void write_round() override { rounds.emplace_back(handler, Clock::now()); }
};

// The first want after a quiet spell is served right after the current handler; wants within
// the gap of that round wait for the next one and are served together, each once.
TEST(WriteRounds, WantsWithinTheGapShareTheNextRound) {
  boost::asio::io_context ioc;
  ds::WriteRounds rounds(ioc, 100ms);
  size_t handler = 0;
  auto a = std::make_shared<Writer>(handler), b = std::make_shared<Writer>(handler);

  rounds.want(a);
  EXPECT_TRUE(a->rounds.empty()) << "not inside the caller's handler";
  handler += ioc.poll();
  ASSERT_EQ(a->rounds.size(), 1u);
  const auto first = a->rounds[0].second;

  rounds.want(a);
  rounds.want(b);
  handler += ioc.poll();
  EXPECT_EQ(a->rounds.size(), 1u) << "the gap since the last round has not passed";
  EXPECT_TRUE(b->rounds.empty());
  ioc.restart();
  const auto deadline = Clock::now() + 5s;
  while (b->rounds.empty() && Clock::now() < deadline) handler += ioc.run_one_for(20ms);
  ASSERT_EQ(a->rounds.size(), 2u);
  ASSERT_EQ(b->rounds.size(), 1u);
  EXPECT_EQ(a->rounds[1].first, b->rounds[0].first) << "one round for both";
  EXPECT_GE(a->rounds[1].second - first, 100ms);
}

}  // namespace
