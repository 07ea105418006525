// The market: the simulated bookmakers, what each knows at a moment, and their captures.
#include <algorithm>
#include <cmath>
#include <limits>

#include "world.hpp"

namespace ds::world {

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kHour = 60 * kMinute;
constexpr double kShare1 = 0.45;
constexpr double kHalf1 = 47.5, kHalf2 = 49.0;
constexpr int kSharp = 3;  // Pinnacle

// Team news before kick-off as the market sees it at time t: noise at the opening that gives
// way to what is known at kick-off (m.drift), so the closing prices are the informed ones.
double news_at(const Match& m, int64_t t) {
  const int64_t open = m.kickoff - 12 * kHour;
  // The weight runs from 0 twelve hours before kick-off to 1 at kick-off. Three hours before, it
  // is 0.75: three quarters of the drift plus a quarter of the noise.
  const double w = std::clamp(static_cast<double>(t - open) / static_cast<double>(12 * kHour), 0.0, 1.0);
  // Seeded by match and half hour, so all books see the same noise and repeated calls agree. It
  // leaves m.rng alone, so asking for a price does not change how the match plays out.
  Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(std::max<int64_t>(0, t - open) / (30 * kMinute)),
                0x6e657773ULL));
  return m.drift * w + r.normal() * 0.06 * (1 - w);
}
}  // namespace

// A book's position here is its index in next_capture, odds, fair and fair_key. kSharp must keep
// pointing at Pinnacle if the list is reordered.
const std::vector<Bookmaker>& bookmakers() {
  static const std::vector<Bookmaker> list = {
      {"Bet365", 0.050, 0.030, 0.65, 60, 8, false},         {"Crown", 0.040, 0.025, 0.70, 90, 20, false},
      {"Macauslot", 0.060, 0.035, 0.55, 120, 35, false},    {"Pinnacle", 0.025, 0.010, 1.00, 60, 4, false},
      {"William Hill", 0.065, 0.040, 0.50, 120, 45, false}, {"Ladbrokes", 0.060, 0.035, 0.55, 150, 50, false},
      {"Bwin", 0.055, 0.030, 0.60, 120, 30, false},         {"1xBet", 0.045, 0.030, 0.65, 90, 15, false},
      {"Interwetten", 0.070, 0.040, 0.50, 180, 60, true},   {"HKJC", 0.080, 0.035, 0.60, 180, 40, true},
  };
  return list;
}

// Built once on first use and then shared. Markets are added in enum order, so a market's index in
// the catalog equals its Market value.
std::shared_ptr<const Catalog> sim_catalog() {
  static const std::shared_ptr<const Catalog> c = [] {
    auto cat = std::make_shared<Catalog>();
    for (const auto& b : bookmakers()) cat->books.push_back({b.name, b.extended});
    for (int mk = 0; mk < kMarkets; ++mk) {
      MarketInfo mi;
      mi.name = market_name(mk);
      mi.main = is_main_market(mk);
      mi.first_half = mk == AHH || mk == GLH;
      // Handicap and total texts depend on the line, so only their kind is stored. The other
      // markets have fixed texts, for which the line passed as 0 plays no part.
      if (mk == AH || mk == AHH)
        mi.outcomes = Outcomes::Handicap;
      else if (mk == GL || mk == OU || mk == CL || mk == GLH)
        mi.outcomes = Outcomes::Total;
      else
        mi.values = outcome_values(mk, 0);
      cat->markets.push_back(std::move(mi));
    }
    return cat;
  }();
  return c;
}

int64_t World::next_capture_after(Match& m, int bm, int64_t t) {
  const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
  switch (m.phase) {
    case Phase::NS:
    case Phase::Unconfirmed: {
      // Every 90 minutes while kick-off is more than three hours away, then every 20, plus up to
      // 300 random seconds that keep the books apart.
      int64_t period = (m.kickoff - t > 3 * kHour ? 90 : 20) * kMinute + m.rng.range(0, 300) * 1000;
      int64_t next = t + period;
      // A capture that would fall after the start is set to the start plus the book's lag. Ten
      // minutes before kick-off, the 20-minute period would otherwise leave the opening minutes
      // unpriced.
      if (!m.postponed && next > m.start) next = m.start + b.lag_s * 1000;
      return next;
    }
    case Phase::First:
    case Phase::Second:
      return t + b.inplay_period_s * 1000 + m.rng.range(0, 20) * 1000;
    case Phase::Half:
      return t + 5 * kMinute;
    default:
      return kNever;
  }
}

// Turns the match into the input of fair_prices as book bm sees it at time t. A negative bm gives
// the view without a book's insight or error.
PriceState World::price_state(const Match& m, int bm, int64_t t) const {
  PriceState s;
  s.goals_home = m.gh;
  s.goals_away = m.ga;
  s.corners = m.st[0].corners + m.st[1].corners;
  s.in_play = m.live();
  const bool started = m.live() || m.phase == Phase::Finished;
  double news = started ? m.drift : news_at(m, t);
  if (bm >= 0) news *= bookmakers()[static_cast<size_t>(bm)].insight;  // soft books price part of it
  double lh = m.lam_home * std::exp(news + m.shift_home), la = m.lam_away * std::exp(-news + m.shift_away);
  if (bm >= 0) {  // the book's own view of the teams, fixed for the match
    const double e = bookmakers()[static_cast<size_t>(bm)].error;
    // The generator is seeded anew from match and book on each call, so the same two errors come
    // out every time and a book's opinion does not jitter between captures.
    Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(bm), 0x626f6f6bULL));
    lh *= std::exp(e * r.normal());
    la *= std::exp(e * r.normal());
  }
  // The score factor is left out on purpose: these are rates at a level score, and fair_prices
  // applies the factor itself as it plays the goals forward.
  lh *= std::pow(0.7, m.st[0].red) * std::pow(1.2, m.st[1].red);
  la *= std::pow(0.7, m.st[1].red) * std::pow(1.2, m.st[0].red);
  double m1 = kHalf1, m2 = kHalf2;
  switch (m.phase) {
    case Phase::First:
      // Minute 1 leaves 47.5 minutes and minute 31 leaves 17.5. The floor of 0.5 keeps the half
      // open through long stoppage.
      m1 = std::max(0.5, kHalf1 - (m.minute - 1));
      s.ht_goals_home = m.gh;
      s.ht_goals_away = m.ga;
      break;
    case Phase::Half:
      m1 = 0;
      break;
    case Phase::Second:
      m1 = 0, m2 = std::max(0.5, kHalf2 - (m.minute - 46));
      break;
    case Phase::Finished:
      m1 = 0, m2 = 0;
      break;
    default:
      break;
  }
  s.first_half_open = m1 > 0;
  s.minutes_1h = m1;
  s.minutes_2h = m2;
  // The share of a match's goals still to come: 0.45 + 0.55 = 1 before kick-off, and at minute 31
  // about 0.166 + 0.55 = 0.716.
  const double left1 = kShare1 * m1 / kHalf1, left2 = (1 - kShare1) * m2 / kHalf2;
  s.lam_home_1h = lh * left1;
  s.lam_away_1h = la * left1;
  s.lam_home = lh * (left1 + left2);
  s.lam_away = la * (left1 + left2);
  s.corners_rest = m.corner_rate * (left1 + left2);
  return s;
}

void World::steam_move(Match& m, int64_t t, int books) {
  // The sharp book moves first, a few others within half a minute; the rest at their own pace.
  // A match nobody prices any more (over, or a calibration trial) has no captures to pull.
  if (m.next_capture.empty() || m.next_capture[kSharp] == kNever) return;
  const int nb = static_cast<int>(m.next_capture.size());
  // A pull can only bring a capture forward, never delay one already due sooner.
  auto pull = [&](int b, int64_t at) {
    m.next_capture[static_cast<size_t>(b)] = std::min(m.next_capture[static_cast<size_t>(b)], at);
  };
  pull(kSharp, t + m.rng.range(2, 6) * 1000);
  // Books due within 30 seconds are passed over, which also stops a book pulled here from being
  // counted twice. The guard ends the search after 50 draws when too few others remain.
  for (int k = 0, guard = 0; k < books && guard < 50; ++guard) {
    int b = m.rng.range(0, nb - 1);
    if (b == kSharp || m.next_capture[static_cast<size_t>(b)] <= t + 30000) continue;
    pull(b, t + m.rng.range(6, 25) * 1000);
    ++k;
  }
}

// Prices all markets of one book at time t and files them in its series. The caller sets the next
// capture time.
void World::capture(Match& m, int bm, int64_t t, bool notify) {
  const bool in_play = m.live();
  // A lagging book captures nothing: its last snapshot keeps its capture time.
  if (in_play && m.lagging(bm)) return;
  PriceState ps = price_state(m, bm, t);
  // A key of ~0 means the sharp book has no prices yet; this book then chooses its lines from its
  // own view.
  if (bm != kSharp && m.fair_key[kSharp] != ~0ULL) {  // books follow the sharp book's lines
    ps.ah_near = m.fair[kSharp][AH].line;
    ps.gl_near = m.fair[kSharp][GL].line;
  }
  // The key covers what fair_prices depends on, so an unchanged state reuses the stored prices.
  // Any new input to the prices must enter it too, or stale prices would be kept. Lines go in as
  // whole quarters: a handicap of -0.25 becomes 63, a goal line of 2.25 becomes 9.
  uint64_t key = hash_of(
      static_cast<uint64_t>(m.phase) * 1000 + static_cast<uint64_t>(m.minute),
      static_cast<uint64_t>(m.gh * 64 + m.ga) * 4096 + static_cast<uint64_t>(m.st[0].corners + m.st[1].corners) * 16 +
          static_cast<uint64_t>(m.st[0].red * 4 + m.st[1].red),
      static_cast<uint64_t>(std::llround(ps.lam_home * 1e6)) * 1000003ULL +
          static_cast<uint64_t>(std::llround(ps.lam_away * 1e6)) +
          (std::isnan(ps.ah_near) ? 0 : static_cast<uint64_t>(std::llround(ps.ah_near * 4 + 64)) << 48) +
          (std::isnan(ps.gl_near) ? 0 : static_cast<uint64_t>(std::llround(ps.gl_near * 4)) << 56));
  auto& fair = m.fair[static_cast<size_t>(bm)];
  if (key != m.fair_key[static_cast<size_t>(bm)]) {
    fair = fair_prices(ps);
    m.fair_key[static_cast<size_t>(bm)] = key;
  }
  const Bookmaker& b = bookmakers()[static_cast<size_t>(bm)];
  // An unset wants_odds lets every match through. This decides only the callback; the series below
  // are filled either way.
  const bool emit = notify && on_odds && (!wants_odds || wants_odds(m.id));
  for (int mk = 0; mk < kMarkets; ++mk) {
    const Fair& f = fair[static_cast<size_t>(mk)];
    if (!f.offered || f.n == 0) continue;
    Snap s;
    // Spreads the markets of one capture over a second. The draw happens whether or not anyone
    // listens, so listeners do not alter the match's random sequence.
    s.at = t + m.rng.range(0, 999);
    s.line = static_cast<float>(f.line);
    s.n = static_cast<uint8_t>(f.n);
    for (int i = 0; i < f.n; ++i)
      s.price[static_cast<size_t>(i)] = static_cast<float>(price_of(f.p[static_cast<size_t>(i)], b.margin));
    Series& se = m.odds[static_cast<size_t>(bm)][static_cast<size_t>(mk)];
    if (!se.has_open) {
      se.open = s;
      se.has_open = true;
    }
    // The start time counts as well as the phase, so a price taken after the start never replaces
    // the last pre-match one.
    if (in_play || t >= m.start) {
      se.live = s;
      se.has_live = true;
    } else {
      se.pre = s;
      se.has_pre = true;
    }
    if (is_main_market(mk)) {
      // The capture time is not compared: the same line and prices taken later add no entry.
      bool changed = se.history.empty() || se.history.back().line != s.line || se.history.back().price != s.price;
      if (changed) {
        se.history.push_back(s);
        // At 401 entries the second oldest goes, so the first entry stays and the length is held
        // at 400.
        if (se.history.size() > 400) se.history.erase(se.history.begin() + 1);  // keep the opening
      }
    }
    if (emit) on_odds(m, bm, mk, s);
  }
}

}  // namespace ds::world
