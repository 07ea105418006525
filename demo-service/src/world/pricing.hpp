#pragma once
// Fair prices from a match state: the distribution of the goals still to come, played forward
// in short steps with the same score effects as the simulation, main lines chosen near even
// money on quarter steps, and bookmaker margins.
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace ds::world {

enum Market : int { MW = 0, AH, GL, OU, BTTS, DC, CL, AHH, GLH, kMarkets };
const char* market_name(int m);
bool is_main_market(int m);  // the markets of the odds history

struct Fair {
  bool offered = false;
  double line = 0;           // handicap / total line, when the market has one
  int n = 0;                 // number of outcomes
  std::array<double, 3> p{};  // fair probabilities (sum 1)
};

// A side's scoring rate against the level-score rate, by its goal difference: a side behind
// presses, a side ahead sits back. The simulation scores with it and the prices assume it.
double score_factor(int own_minus_other);

struct PriceState {
  double lam_home = 1.4, lam_away = 1.1;  // expected goals over the rest of the match at a level score
  double lam_home_1h = 0.6, lam_away_1h = 0.5;  // of which in the rest of the first half (0 after it)
  double minutes_1h = 47.5, minutes_2h = 49;    // minutes of play left in each half
  int goals_home = 0, goals_away = 0;
  int ht_goals_home = 0, ht_goals_away = 0;  // goals so far in the first half
  double corners_rest = 9.5;
  int corners = 0;
  bool in_play = false;
  bool first_half_open = true;
  // The market's main lines (the sharp book's); a book quotes its own lines at most a quarter
  // away from them. NaN: no market line known, the book's own view decides.
  double ah_near = std::numeric_limits<double>::quiet_NaN();
  double gl_near = std::numeric_limits<double>::quiet_NaN();
};

std::array<Fair, kMarkets> fair_prices(const PriceState& s);

// Outcome texts of a market for a line ("Home -0.5", "Over 2.25", "Yes", ...).
std::vector<std::string> outcome_values(int market, double line);
// Shortest decimal text of a line (2.5 -> "2.5", 3 -> "3"); signed adds "+" for positive.
std::string line_text(double v, bool signed_form);

// Decimal price with margin applied to probability p (of a set whose fair sum is 1).
double price_of(double p, double margin);

}  // namespace ds::world
