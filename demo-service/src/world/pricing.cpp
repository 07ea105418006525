#include "pricing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace ds::world {

const char* market_name(int m) {
  static const char* names[] = {"Match Winner", "Asian Handicap", "Goal Line",           "Over/Under",
                                "Both Teams Score", "Double Chance", "Corner Line", "Asian Handicap Half",
                                "Goal Line Half"};
  return m >= 0 && m < kMarkets ? names[m] : "";
}

bool is_main_market(int m) { return m == MW || m == AH || m == GL || m == OU; }

std::string line_text(double v, bool signed_form) {
  if (std::fabs(v) < 1e-9) return "0";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (v < 0) return "-" + s;
  return signed_form ? "+" + s : s;
}

std::vector<std::string> outcome_values(int market, double line) {
  switch (market) {
    case MW: return {"Home", "Draw", "Away"};
    case AH:
    case AHH: return {"Home " + line_text(line, true), "Away " + line_text(-line, true)};
    case GL:
    case OU:
    case CL:
    case GLH: return {"Over " + line_text(line, false), "Under " + line_text(line, false)};
    case BTTS: return {"Yes", "No"};
    case DC: return {"Home/Draw", "Home/Away", "Draw/Away"};
  }
  return {};
}

namespace {

std::vector<double> poisson_pmf(double lam, int n) {
  std::vector<double> p(static_cast<size_t>(n + 1));
  lam = std::max(lam, 0.0);
  p[0] = std::exp(-lam);
  for (int k = 1; k <= n; ++k) p[static_cast<size_t>(k)] = p[static_cast<size_t>(k - 1)] * lam / k;
  return p;
}

constexpr int G = 10;

// Two-way Asian settlement on a value distribution: dist[i] is P(X = i + off); the bet
// "X + line > 0" (side A) against "X + line < 0" (side B). Returns fair probabilities (pa, pb)
// such that 1/pa and 1/pb are the fair decimal prices.
std::pair<double, double> asian(const std::vector<double>& dist, int off, double line) {
  double aw = 0, ahw = 0, push = 0, ahl = 0, al = 0;
  for (size_t i = 0; i < dist.size(); ++i) {
    double r = static_cast<double>(static_cast<int>(i) + off) + line;
    double q = dist[i];
    if (r >= 0.5 - 1e-9) aw += q;
    else if (r > 0.1) ahw += q;
    else if (r > -0.1) push += q;
    else if (r > -0.5 + 1e-9) ahl += q;
    else al += q;
  }
  // Side A fair price o: aw*o + ahw*(1+o)/2 + push + ahl/2 = 1.
  auto fair_price = [](double w, double hw, double pu, double hl) {
    double denom = w + hw / 2;
    if (denom < 1e-6) return 200.0;
    return std::max(1.001, (1 - hw / 2 - pu - hl / 2) / denom);
  };
  double oa = fair_price(aw, ahw, push, ahl);
  double ob = fair_price(al, ahl, push, ahw);
  double pa = 1 / oa, pb = 1 / ob, s = pa + pb;
  return {pa / s, pb / s};
}

// Best quarter line in [lo, hi] making the two sides closest to even.
Fair best_line(const std::vector<double>& dist, int off, double lo, double hi, bool totals) {
  Fair f;
  f.offered = true;
  f.n = 2;
  double best = 1e9;
  for (double L = lo; L <= hi + 1e-9; L += 0.25) {
    // Totals: "Over T" wins when X - T > 0, i.e. line = -T on X.
    auto [pa, pb] = asian(dist, off, totals ? -L : L);
    double d = std::fabs(std::log(pa / pb));
    if (d < best) {
      best = d;
      f.line = L;
      f.p = {pa, pb, 0};
    }
  }
  return f;
}

}  // namespace

double score_factor(int own_minus_other) {
  if (own_minus_other < 0) return 1.1;
  if (own_minus_other > 0) return 0.9;
  return 1.0;
}

namespace {

// Joint distribution of the goals still to come: q[i][j] = P(home scores i more, away j more),
// the last row and column holding "G or more".
struct Joint {
  std::array<std::array<double, G + 1>, G + 1> q{};
  int hi = 0;  // rows and columns above hi are zero
};

// Plays `minutes` of a half forward in steps of up to three minutes: in each step a side scores
// 0, 1 or 2 (Poisson, the tail in 2) at its rate times the score factor of the score so far.
void play_forward(Joint& jd, int base_diff, double minutes, double lam_h, double lam_a) {
  if (minutes <= 0 || (lam_h <= 0 && lam_a <= 0)) return;
  const int steps = std::max(1, static_cast<int>(std::ceil(minutes / 3.0)));
  const double sh = lam_h / steps, sa = lam_a / steps;
  auto kernel = [](double lam, double out[3]) {
    out[0] = std::exp(-lam);
    out[1] = out[0] * lam;
    out[2] = std::max(0.0, 1 - out[0] - out[1]);
  };
  double kh[3][3], ka[3][3];  // by score factor: behind, level, ahead
  for (int f = 0; f < 3; ++f) {
    double fac = score_factor(f - 1);
    kernel(sh * fac, kh[f]);
    kernel(sa * fac, ka[f]);
  }
  Joint next;
  for (int st = 0; st < steps; ++st) {
    next.q = {};
    const int hi = jd.hi;
    for (int i = 0; i <= hi; ++i)
      for (int j = 0; j <= hi; ++j) {
        const double v = jd.q[static_cast<size_t>(i)][static_cast<size_t>(j)];
        if (v < 1e-13) continue;
        const int d = base_diff + i - j;
        const double* ph = kh[d < 0 ? 0 : d > 0 ? 2 : 1];
        const double* pa = ka[d > 0 ? 0 : d < 0 ? 2 : 1];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b)
            next.q[static_cast<size_t>(std::min(G, i + a))][static_cast<size_t>(std::min(G, j + b))] += v * ph[a] * pa[b];
      }
    next.hi = std::min(G, hi + 2);
    std::swap(jd.q, next.q);
    jd.hi = next.hi;
  }
}

}  // namespace

std::array<Fair, kMarkets> fair_prices(const PriceState& s) {
  std::array<Fair, kMarkets> out{};
  const int cur_diff = s.goals_home - s.goals_away;
  Joint jd;
  jd.q[0][0] = 1;
  const double h1 = std::clamp(s.lam_home_1h, 0.0, std::max(0.0, s.lam_home));
  const double a1 = std::clamp(s.lam_away_1h, 0.0, std::max(0.0, s.lam_away));
  play_forward(jd, cur_diff, s.first_half_open ? s.minutes_1h : 0, h1, a1);
  // Distributions of the rest-of-first-half goal difference and total, for the half markets.
  std::vector<double> d1(2 * G + 1, 0.0), t1(2 * G + 1, 0.0);
  for (int i = 0; i <= G; ++i)
    for (int j = 0; j <= G; ++j) {
      double q = jd.q[static_cast<size_t>(i)][static_cast<size_t>(j)];
      d1[static_cast<size_t>(i - j + G)] += q;
      t1[static_cast<size_t>(i + j)] += q;
    }
  // The second half starts from the score the first half may have left (the factor sees it).
  {
    Joint rest;
    rest.hi = jd.hi;
    for (int i = 0; i <= jd.hi; ++i)
      for (int j = 0; j <= jd.hi; ++j) rest.q[static_cast<size_t>(i)][static_cast<size_t>(j)] = jd.q[static_cast<size_t>(i)][static_cast<size_t>(j)];
    play_forward(rest, cur_diff, s.minutes_2h, std::max(0.0, s.lam_home - h1), std::max(0.0, s.lam_away - a1));
    jd = rest;
  }
  // Distributions of the rest-of-match goal difference (-G..G) and total (0..2G).
  std::vector<double> diff(2 * G + 1, 0.0), total(2 * G + 1, 0.0);
  double home_win = 0, draw = 0, away_win = 0, btts = 0;
  for (int i = 0; i <= G; ++i)
    for (int j = 0; j <= G; ++j) {
      double q = jd.q[static_cast<size_t>(i)][static_cast<size_t>(j)];
      diff[static_cast<size_t>(i - j + G)] += q;
      total[static_cast<size_t>(i + j)] += q;
      int fh = s.goals_home + i, fa = s.goals_away + j;
      if (fh > fa) home_win += q; else if (fh == fa) draw += q; else away_win += q;
      if (fh > 0 && fa > 0) btts += q;
    }
  double sum = home_win + draw + away_win;
  out[MW] = {true, 0, 3, {home_win / sum, draw / sum, away_win / sum}};
  out[DC] = {!s.in_play, 0, 3, {}};
  {
    // Double chance: three overlapping outcomes (their probabilities sum to 2).
    double h = out[MW].p[0], d = out[MW].p[1], a = out[MW].p[2];
    out[DC].p = {h + d, h + a, d + a};
  }
  // Asian handicap on the rest of the match (the score at the moment counts as level).
  // Within a quarter of the market's line when one is known (and inside the market's range).
  auto near = [](double lo, double hi, double line, double& a, double& b) {
    a = lo, b = hi;
    if (std::isnan(line)) return;
    double na = std::max(lo, line - 0.25), nb = std::min(hi, line + 0.25);
    if (na <= nb + 1e-9) a = na, b = nb;
  };
  double lo = 0, hi = 0;
  near(-3.5, 3.5, s.ah_near, lo, hi);
  out[AH] = best_line(diff, -G, lo, hi, false);
  int cur = s.goals_home + s.goals_away;
  near(cur + 0.5, cur + 7.0, s.gl_near, lo, hi);
  out[GL] = best_line(total, cur, lo, hi, true);
  out[GL].offered = true;
  if (!s.in_play) {
    auto [po, pu] = asian(total, cur, -2.5);
    out[OU] = {true, 2.5, 2, {po, pu, 0}};
  }
  bool both = s.goals_home > 0 && s.goals_away > 0;
  if (!both) out[BTTS] = {true, 0, 2, {btts / sum, 1 - btts / sum, 0}};
  {
    auto pc = poisson_pmf(s.corners_rest, 30);
    double L = std::floor(s.corners + s.corners_rest) + 0.5;
    auto [po, pu] = asian(pc, s.corners, -L);
    // Nudge to the half line closest to even.
    for (double cand : {L - 1, L + 1}) {
      auto [qo, qu] = asian(pc, s.corners, -cand);
      if (std::fabs(std::log(qo / qu)) < std::fabs(std::log(po / pu))) {
        L = cand;
        po = qo;
        pu = qu;
      }
    }
    if (L > s.corners) out[CL] = {true, L, 2, {po, pu, 0}};
  }
  if (s.first_half_open) {
    out[AHH] = best_line(d1, -G, -2.0, 2.0, false);
    int c1 = s.ht_goals_home + s.ht_goals_away;
    out[GLH] = best_line(t1, c1, c1 + 0.5, c1 + 3.5, true);
  }
  return out;
}

double price_of(double p, double margin) {
  double implied = p * (1 + margin);
  double price = 1 / std::max(implied, 1e-6);
  price = std::floor(price * 100 + 0.5) / 100;
  return std::clamp(price, 1.01, 151.0);
}

}  // namespace ds::world
