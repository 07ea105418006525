// Simulated seasons, no clock: the world scores like a football league and every bookmaker's
// closing prices fit the goals the world then produces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "world/pricing.hpp"
#include "world/world.hpp"

namespace w = ds::world;

namespace {

constexpr int64_t kT0 = 1'765'000'000'000;

struct Book {
  double p_home = 0, p_over = 0, brier = 0;
};

TEST(Calibration, SeasonsScoreLikeFootballAndPricesFitTheGoals) {
  w::World world(20240601, 4, kT0);  // the schedule's rules; trials need no window
  const auto& books = w::bookmakers();
  std::vector<Book> acc(books.size());
  int n = 0, home = 0, draw = 0, away = 0, over = 0, goals = 0, reds = 0, off_line = 0, far_line = 0;
  for (int64_t slot = 100000; n < 10000; ++slot) {
    auto t = world.trial(slot);
    if (!t.played) continue;
    ++n;
    goals += t.gh + t.ga;
    reds += t.reds;
    const double y[3] = {double(t.gh > t.ga), double(t.gh == t.ga), double(t.gh < t.ga)};
    home += t.gh > t.ga, draw += t.gh == t.ga, away += t.gh < t.ga, over += t.gh + t.ga > 2;
    const double sharp_line = t.closing[3][w::AH].line;
    for (size_t b = 0; b < books.size(); ++b) {
      const auto& f = t.closing[b];
      acc[b].p_home += f[w::MW].p[0];
      acc[b].p_over += f[w::OU].p[0];
      for (int k = 0; k < 3; ++k) acc[b].brier += std::pow(f[w::MW].p[static_cast<size_t>(k)] - y[k], 2);
      off_line += f[w::AH].line != sharp_line;
      far_line += std::abs(f[w::AH].line - sharp_line) > 0.25 + 1e-9;
    }
  }
  const double N = n;
  EXPECT_GE(goals / N, 2.6);
  EXPECT_LE(goals / N, 2.9);
  EXPECT_NEAR(home / N, 0.45, 0.025);
  EXPECT_NEAR(draw / N, 0.26, 0.025);
  EXPECT_NEAR(away / N, 0.29, 0.025);
  EXPECT_GE(reds / N, 0.15);
  EXPECT_LE(reds / N, 0.20);
  size_t sharpest = 0;
  for (size_t b = 0; b < books.size(); ++b) {
    SCOPED_TRACE(books[b].name);
    EXPECT_NEAR(acc[b].p_over / N, over / N, 0.02) << "Over 2.5";
    EXPECT_NEAR(acc[b].p_home / N, home / N, 0.02) << "home win";
    if (acc[b].brier < acc[sharpest].brier) sharpest = b;
  }
  EXPECT_STREQ(books[sharpest].name, "Pinnacle") << "the sharp book forecasts best";
  // Books mostly agree on the handicap line, sometimes a quarter apart, rarely more.
  const double pairs = N * static_cast<double>(books.size());
  EXPECT_GT(off_line / pairs, 0.05);
  EXPECT_LT(far_line / pairs, 0.02);
}

}  // namespace
