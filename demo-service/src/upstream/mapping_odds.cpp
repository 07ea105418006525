// Prices: the markets the gateway keeps and the pre-match and in-play odds replies.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mapping_read.hpp"

namespace ds::upstream {

using detail::at;
using detail::int_of;
using detail::number_of;
using detail::text_of;
using world::Snap;

namespace {

// "Home -0.25" → -0.25, "Over 2.5" → 2.5; nullopt without a line.
std::optional<double> line_in(const std::string& value) {
  // Splits at the first space and has number_of read all that follows, so "Home -0.25" yields
  // -0.25, while "Draw" has no space and yields nothing.
  auto sp = value.find(' ');
  if (sp == std::string::npos) return std::nullopt;
  return number_of(json(value.substr(sp + 1)));
}

// Prices are stored in the order given, with `n` counting them. Callers pass the home or over
// price first, and `line` is the line as that first side sees it.
Snap snap_of(int64_t when, double line, std::initializer_list<double> prices) {
  Snap s;
  s.at = when;
  s.line = static_cast<float>(line);
  for (double p : prices) s.price[s.n++] = static_cast<float>(p);
  return s;
}

struct Priced {
  std::string value;
  double odd;
};

std::vector<Priced> priced_values(const json& bet) {
  std::vector<Priced> out;
  for (const auto& v : at(bet, "values")) {
    auto odd = number_of(at(v, "odd"));
    // A decimal price includes the stake, so 1.0 or less wins nothing and is dropped here together
    // with prices that cannot be read. The functions that pair or look up values then simply do
    // not find them.
    if (odd && *odd > 1.0) out.push_back({text_of(at(v, "value")), *odd});
  }
  return out;
}

// All or nothing: if one name has no price, as when "Draw" was dropped, there is no snapshot.
// Prices follow the order of `names`, not that of the reply, and the first of several equal values
// counts.
std::optional<Snap> fixed(const std::vector<Priced>& values, std::initializer_list<const char*> names, int64_t when) {
  Snap s;
  s.at = when;
  for (const char* n : names) {
    auto it = std::find_if(values.begin(), values.end(), [n](const Priced& p) { return p.value == n; });
    if (it == values.end()) return std::nullopt;
    s.price[s.n++] = static_cast<float>(it->odd);
  }
  return s;
}

// Two-way line markets: pairs of "A x" and "B y" where the lines belong together; the main line
// is the pair nearest to even money (its two prices closest). `only` picks one line instead.
std::optional<Snap> main_pair(const std::vector<Priced>& values, const char* a, const char* b, bool mirrored,
                              int64_t when, std::optional<double> only = std::nullopt) {
  // Example with mirrored lines: Home -0.25 at 1.95 and Away +0.25 at 1.90 have a gap of 0.05,
  // Home -0.5 at 2.20 and Away +0.5 at 1.70 one of 0.50. The first pair wins and the snapshot has
  // line -0.25 with prices 1.95 and 1.90.
  std::optional<Snap> best;
  double best_gap = std::numeric_limits<double>::infinity();
  for (const auto& x : values) {
    // rfind with position 0 tests for a prefix. The added space makes sure that a line can follow
    // the name.
    if (x.value.rfind(std::string(a) + " ", 0) != 0) continue;
    auto lx = line_in(x.value);
    // Lines are compared with a small tolerance because they are floating-point numbers parsed
    // from text.
    if (!lx || (only && std::fabs(*lx - *only) > 1e-9)) continue;
    for (const auto& y : values) {
      if (y.value.rfind(std::string(b) + " ", 0) != 0) continue;
      auto ly = line_in(y.value);
      // In a handicap the two sides carry opposite signs, so Away +0.25 is turned into -0.25
      // before it is compared with Home -0.25. Over and Under carry the same number and are
      // compared as they are.
      if (!ly || std::fabs((mirrored ? -*ly : *ly) - *lx) > 1e-9) continue;
      double gap = std::fabs(x.odd - y.odd);
      // The strict comparison keeps the earlier pair when two gaps are equal; the infinite start
      // value lets the first matching pair in.
      if (gap < best_gap) {
        best_gap = gap;
        best = snap_of(when, *lx, {x.odd, y.odd});
      }
    }
  }
  return best;
}

}  // namespace

const std::vector<world::MarketInfo>& gateway_markets() {
  using world::Outcomes;
  // Built once and shared by reference. A position in this list is what market_index returns, so
  // reordering it changes those numbers, and the names must stay equal to the ones the two odds
  // mappings put into their captures.
  static const std::vector<world::MarketInfo> m = {
      {"Match Winner", Outcomes::Fixed, {"Home", "Draw", "Away"}, true, false},
      {"Asian Handicap", Outcomes::Handicap, {}, true, false},
      {"Goal Line", Outcomes::Total, {}, true, false},
      {"Over/Under", Outcomes::Total, {}, true, false},
      {"Both Teams Score", Outcomes::Fixed, {"Yes", "No"}, false, false},
      {"Double Chance", Outcomes::Fixed, {"Home/Draw", "Home/Away", "Draw/Away"}, false, false},
      {"Asian Handicap Half", Outcomes::Handicap, {}, false, true},
      {"Goal Line Half", Outcomes::Total, {}, false, true},
  };
  return m;
}

// Needs the exact name, case included, and returns -1 for a name not in the list.
int market_index(const std::string& name) {
  const auto& m = gateway_markets();
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i].name == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::pair<std::string, std::vector<Capture>>> map_prematch_odds(const json& response, int64_t now_ms) {
  std::vector<std::pair<std::string, std::vector<Capture>>> out;
  for (const auto& item : response) {
    auto id = int_of(at(at(item, "fixture"), "id"));
    if (!id) continue;
    // The provider's own update time dates the prices; the caller's time stands in when it is
    // missing or unreadable. It applies to all bookmakers of the item.
    int64_t when = parse_time(text_of(at(item, "update"))).value_or(now_ms);
    std::vector<Capture> caps;
    for (const auto& bm : at(item, "bookmakers")) {
      std::string book = text_of(at(bm, "name"));
      if (book.empty()) continue;
      // Takes the optional straight from fixed or main_pair, so a market that could not be
      // completed leaves no capture.
      auto add = [&](const char* market, std::optional<Snap> s) {
        if (s) caps.push_back({book, market, *s});
      };
      for (const auto& bet : at(bm, "bets")) {
        std::string name = text_of(at(bet, "name"));
        auto values = priced_values(bet);
        if (name == "Match Winner")
          add("Match Winner", fixed(values, {"Home", "Draw", "Away"}, when));
        else if (name == "Asian Handicap")
          add("Asian Handicap", main_pair(values, "Home", "Away", true, when));
        else if (name == "Goals Over/Under") {
          // One bet feeds two markets: "Goal Line" takes the most even line, which may be 2.75,
          // while "Over/Under" is tied to 2.5 and is left out when the bookmaker does not offer
          // that line.
          add("Goal Line", main_pair(values, "Over", "Under", false, when));
          add("Over/Under", main_pair(values, "Over", "Under", false, when, 2.5));
        } else if (name == "Both Teams Score")
          add("Both Teams Score", fixed(values, {"Yes", "No"}, when));
        else if (name == "Double Chance")
          add("Double Chance", fixed(values, {"Home/Draw", "Home/Away", "Draw/Away"}, when));
        else if (name == "Asian Handicap First Half")
          add("Asian Handicap Half", main_pair(values, "Home", "Away", true, when));
        else if (name == "Goals Over/Under First Half")
          add("Goal Line Half", main_pair(values, "Over", "Under", false, when));
      }
    }
    // The fixture is listed even when no capture came out of it, so the caller can tell it from a
    // fixture absent from the reply.
    out.emplace_back(std::to_string(*id), std::move(caps));
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<Capture>>> map_live_odds(const json& response, int64_t now_ms) {
  std::vector<std::pair<std::string, std::vector<Capture>>> out;
  for (const auto& item : response) {
    auto id = int_of(at(at(item, "fixture"), "id"));
    if (!id) continue;
    const json& status = at(item, "status");
    if (at(status, "blocked").is_boolean() && at(status, "blocked").get<bool>()) {
      out.emplace_back(std::to_string(*id), std::vector<Capture>{});  // listed, but no prices to take
      continue;
    }
    int64_t when = parse_time(text_of(at(item, "update"))).value_or(now_ms);
    std::vector<Capture> caps;
    for (const auto& bet : at(item, "odds")) {
      std::string name = text_of(at(bet, "name"));
      // In-play replies give the line in a field of its own, not inside the text as before the
      // match, so line_in and main_pair are not used here.
      struct Value {
        std::string value;
        double odd;
        std::optional<double> handicap;
        bool main;
      };
      std::vector<Value> vals;
      bool any_main = false;
      for (const auto& v : at(bet, "values")) {
        // Skipped before `any_main` is worked out: a suspended value marked as main must not shut
        // out the unmarked ones that still have a price.
        if (at(v, "suspended").is_boolean() && at(v, "suspended").get<bool>()) continue;
        auto odd = number_of(at(v, "odd"));
        if (!odd || *odd <= 1.0) continue;
        bool main = at(v, "main").is_boolean() && at(v, "main").get<bool>();
        any_main = any_main || main;
        vals.push_back({text_of(at(v, "value")), *odd, number_of(at(v, "handicap")), main});
      }
      // Several lines of one bet: the provider marks the one to consider with `main`.
      auto pick = [&](const char* a, const char* b) -> std::optional<std::pair<Value, Value>> {
        std::optional<Value> x, y;
        int xs = 0, ys = 0;
        for (const auto& v : vals) {
          // Once one usable value of the bet is marked, the unmarked ones are ignored; with no
          // mark at all, every value takes part.
          if (any_main && !v.main) continue;
          if (v.value == a) x = v, ++xs;
          if (v.value == b) y = v, ++ys;
        }
        // Demands exactly one value per side. With Over 2.5 and Over 3.5 both unmarked, `xs` is 2
        // and the market is left out, since nothing says which line is meant. The first side must
        // also have a handicap, as that becomes the line of the snapshot.
        if (!x || !y || xs != 1 || ys != 1 || !x->handicap) return std::nullopt;
        return std::pair{*x, *y};
      };
      if (name == "Fulltime Result" || name == "Match Winner") {
        // Reduced to the pre-match form so that fixed can apply the same rule that all three
        // outcomes need a price.
        std::vector<Priced> p;
        for (const auto& v : vals) p.push_back({v.value, v.odd});
        if (auto s = fixed(p, {"Home", "Draw", "Away"}, when)) caps.push_back({kLiveBook, "Match Winner", *s});
      } else if (name == "Asian Handicap") {
        if (auto pr = pick("Home", "Away"))
          caps.push_back(
              {kLiveBook, "Asian Handicap", snap_of(when, *pr->first.handicap, {pr->first.odd, pr->second.odd})});
      } else if (name == "Over/Under Line") {
        if (auto pr = pick("Over", "Under"))
          caps.push_back({kLiveBook, "Goal Line", snap_of(when, *pr->first.handicap, {pr->first.odd, pr->second.odd})});
      }
    }
    out.emplace_back(std::to_string(*id), std::move(caps));
  }
  return out;
}

}  // namespace ds::upstream
