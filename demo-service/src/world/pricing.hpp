#pragma once
// Fair prices from a match state: Poisson goal distributions for the rest of the match,
// main lines chosen near even money on quarter steps, and bookmaker margins.
#include <array>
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

struct PriceState {
  double lam_home = 1.4, lam_away = 1.1;  // expected goals over the rest of the match
  double lam_home_1h = 0.6, lam_away_1h = 0.5;  // over the rest of the first half (0 after it)
  int goals_home = 0, goals_away = 0;
  int ht_goals_home = 0, ht_goals_away = 0;  // goals so far in the first half
  double corners_rest = 9.5;
  int corners = 0;
  bool in_play = false;
  bool first_half_open = true;
};

std::array<Fair, kMarkets> fair_prices(const PriceState& s);

// Outcome texts of a market for a line ("Home -0.5", "Over 2.25", "Yes", ...).
std::vector<std::string> outcome_values(int market, double line);
// Shortest decimal text of a line (2.5 -> "2.5", 3 -> "3"); signed adds "+" for positive.
std::string line_text(double v, bool signed_form);

// Decimal price with margin applied to probability p (of a set whose fair sum is 1).
double price_of(double p, double margin);

}  // namespace ds::world
