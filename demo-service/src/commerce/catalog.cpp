/*
 * Makes up a repeatable catalog of match analyses and settles their picks against results.
 * generate() seeds a number generator from the match id and draws authors, picks, prices and stock
 * from it, so the same match data gives the same list without storing it. An author is held as an
 * index into authors(). A pick travels as short JSON through json_pick() and parse_pick(), and
 * settle() turns it into an outcome once the match is finished. Pick sides are shared by both
 * halves: 0 is home, over or yes, 2 is the opposite, and 1 is a draw.
 */
#include "commerce/catalog.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdio>

namespace ds::commerce {

namespace {

// The salt alters the starting value, so one match id yields unrelated numbers for different uses:
// 17 seeds the draws, 7 picks the first type, and 1000 and up make the ids. Changing a salt or
// constant changes the generated catalog. Overflow is intended and well defined for unsigned
// integers.
uint64_t fnv(const std::string& s, uint64_t salt) {
  uint64_t h = 1469598103934665603ull ^ (salt * 0x9E3779B97F4A7C15ull);
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A counter that moves by a fixed step, with each output a scrambled copy of it. The sequence
// depends on the starting s alone, so an extra draw shifts every value after it.
struct Mix {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// The length macro counts the terminating NUL: three input bytes ask for 5 characters, and the
// final resize leaves 4.
std::string b64(const std::string& in) {
  std::string out(sodium_base64_ENCODED_LEN(in.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A small round picture as a data: URL, so the document's content policy lets it show.
std::string avatar(const char* color, const char* initials) {
  // Base64 spares escaping the "#" of the colours, which would otherwise start a URL fragment.
  // Both arguments go into the markup as they are, so they must not contain quotes or angle
  // brackets.
  std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>") +
                    "<circle cx='32' cy='32' r='32' fill='" + color + "'/>" +
                    "<text x='32' y='41' font-size='26' text-anchor='middle' fill='#0f172a' " +
                    "font-family='sans-serif'>" + initials + "</text></svg>";
  return "data:image/svg+xml;base64," + b64(svg);
}

// Without a confidence the key is left out altogether, not set to null.
json tag(const char* label, const char* code, const char* scope, std::optional<int> confidence) {
  json t = {{"tagLabel", label}, {"tagCode", code}, {"scope", scope}};
  if (confidence) t["confidence"] = *confidence;
  return t;
}

std::string fmt_line(double v, bool sign) {
  char buf[32];
  double a = std::fabs(v);
  const char* s = v > 0 ? (sign ? "+" : "") : v < 0 ? "-" : "";
  if (std::fabs(a - std::round(a)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%s%.0f", s, a);
  else if (std::fabs(a * 2 - std::round(a * 2)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%s%.1f", s, a);
  else
    std::snprintf(buf, sizeof buf, "%s%.2f", s, a);
  return buf;
}

std::string pick_name(const std::string& i18n, const std::string& plain) { return i18n.empty() ? plain : i18n; }

}  // namespace

// Inverse of parse_state(), so the two lists of names must change together. The last return
// answers for a value outside the enum.
const char* state_name(MatchInfo::State s) {
  switch (s) {
    case MatchInfo::State::Upcoming: return "NOT_STARTED";
    case MatchInfo::State::Live: return "LIVE";
    case MatchInfo::State::Finished: return "FINISHED";
    case MatchInfo::State::Postponed: return "POSTPONED";
    case MatchInfo::State::Cancelled: return "CANCELLED";
  }
  return "NOT_STARTED";
}

// The match is exact, including case. An unknown name gives no value, so the caller can tell it
// from a real state.
std::optional<MatchInfo::State> parse_state(const std::string& s) {
  if (s == "NOT_STARTED") return MatchInfo::State::Upcoming;
  if (s == "LIVE") return MatchInfo::State::Live;
  if (s == "FINISHED") return MatchInfo::State::Finished;
  if (s == "POSTPONED") return MatchInfo::State::Postponed;
  if (s == "CANCELLED") return MatchInfo::State::Cancelled;
  return std::nullopt;
}

// Built on the first call and then shared. Order and length matter: generate() stores positions in
// this list, treats position 0 as the platform analyst, and draws within its size, so adding or
// moving an entry reassigns analyses. Some entries leave the name, tags, level or record empty, so
// readers must cope with that.
const std::vector<Author>& authors() {
  static const std::vector<Author> list = [] {
    std::vector<Author> a;
    a.push_back({kPlatformAnalystId, "平台分析师", avatar("#38bdf8", "Z"), "PLATFORM", 6120,
                 json::array({tag("亚盘专家", "AH_EXPERT", "PREDICTION_TYPE", 88),
                              tag("稳健", "STEADY", "PLAYSTYLE", std::nullopt),
                              tag("近期火热", "HOT_RECENT", "PERFORMANCE", 47)}),
                 json{{"settled", 40}, {"won", 26}, {"kind", "OVERALL"}, {"streak", 2}}});
    a.push_back({"7000000000000001102", "北岸看球", avatar("#fbbf24", "B"), "GOLD", 6250,
                 json::array({tag("英超通", "EPL_LOCAL", "LOCALE", 91), tag("大小球", "OU", "PREDICTION_TYPE", 76),
                              tag("连红", "STREAK", "PERFORMANCE", 82), tag("夜猫子", "NIGHT", "ACTIVITY", 60)}),
                 json{{"settled", 10}, {"won", 7}, {"kind", "LEAGUE"}, {"leagueName", "北岸联赛"}, {"streak", 3}}});
    a.push_back({"7000000000000001207", "老周说球", avatar("#4ade80", "周"), "SILVER", 5480,
                 json::array({tag("冷门猎手", "UPSET", "PLAYSTYLE", 49), tag("", "CORNER_FAN", "PREDICTION_TYPE", 70),
                              tag("  ", "", "ACTIVITY", 90)}),
                 json{{"settled", 22}, {"won", 12}, {"kind", "RECENT"}, {"streak", 1}}});
    a.push_back({"7000000000000001311", "", avatar("#f87171", "?"), "NONE", std::nullopt,
                 json::array(), nullptr});
    a.push_back({"7000000000000001415", "数据派阿K", avatar("#a78bfa", "K"), "", 7010,
                 json::array({tag("模型选手", "MODEL", "COMMUNITY", std::nullopt),
                              tag("半场专精", "HALF", "PREDICTION_TYPE", 66), tag("活跃", "ACTIVE", "activity", 55)}),
                 json{{"settled", 0}, {"won", 0}, {"kind", "LEAGUE"}, {"leagueName", "南岸甲级"}}});
    a.push_back({"7000000000000001519", "晨曦足球", avatar("#e2e8f0", "晨"), "GOLD", 6890,
                 json::array({tag("欧洲赛事", "EURO", "LOCALE", 52), tag("角球", "CORNERS", "PREDICTION_TYPE", 30)}),
                 json{{"settled", 31}, {"won", 20}, {"kind", "LEAGUE"}, {"leagueName", "北岸联赛"}, {"streak", 5}}});
    return a;
  }();
  return list;
}

// Settles a stake on `value + line`: above zero wins, below loses, and zero gives the stake back.
// The tolerance absorbs rounding in the fractions.
std::string settle_line(double value, double line) {
  auto one = [&](double l) {
    double m = value + l;
    return m > 1e-9 ? 1 : m < -1e-9 ? -1 : 0;
  };
  // Finds quarter lines: 0.75 * 4 is 3, which leaves 1 after division by 2, while 0.5 and 1 leave
  // 0. A line that is no multiple of 0.25 counts as a single line.
  double frac = std::fabs(line * 4 - std::round(line * 4)) < 1e-9 ? std::fmod(std::fabs(line) * 4, 2) : 0;
  if (std::fabs(frac - 1) < 1e-9) {  // quarter line
    // A quarter line is two half stakes on the neighbouring lines. A one-goal win at -0.75 is
    // tried at -1, which returns the stake, and at -0.5, which wins; the sum of 1 means HALF_WON.
    // With whole-number values one of the halves always has a .5 margin, so the sum cannot be 0.
    int a = one(line - 0.25), b = one(line + 0.25);
    int sum = a + b;
    if (sum == 2) return "WON";
    if (sum == -2) return "LOST";
    if (sum == 1) return "HALF_WON";
    if (sum == -1) return "HALF_LOST";
    return "VOID";
  }
  int r = one(line);
  return r > 0 ? "WON" : r < 0 ? "LOST" : "VOID";
}

// An empty string means that no outcome can be given: the match is not finished, the half-time
// score, corner or card count it needs is negative, or the market is unknown.
std::string settle(const Pick& p, const MatchInfo& m) {
  if (m.state != MatchInfo::State::Finished) return "";
  int gh = m.home_goals, ga = m.away_goals;
  auto over_under = [&](double total) {
    // Under is over with both signs turned. With 2 goals and a line of 2.25, over is tried at 2.5
    // (lost) and 2 (returned), giving HALF_LOST, and under gives HALF_WON.
    return p.side == 0 ? settle_line(total, -p.line) : settle_line(-total, p.line);
  };
  if (p.market == "1X2" || p.market == "HT1X2") {
    int h = gh, a = ga;
    if (p.market == "HT1X2") {
      if (m.ht_home < 0 || m.ht_away < 0) return "";
      h = m.ht_home, a = m.ht_away;
    }
    int actual = h > a ? 0 : h == a ? 1 : 2;
    return actual == p.side ? "WON" : "LOST";
  }
  // p.line is from the home side's view whichever side is picked, so the away side turns both the
  // goal difference and the line.
  if (p.market == "AH") return p.side == 0 ? settle_line(gh - ga, p.line) : settle_line(ga - gh, -p.line);
  if (p.market == "OU") return over_under(gh + ga);
  if (p.market == "CORNERS") return m.corners < 0 ? "" : over_under(m.corners);
  if (p.market == "CARDS") return m.cards < 0 ? "" : over_under(m.cards);
  if (p.market == "BTTS") {
    bool both = gh > 0 && ga > 0;
    return both == (p.side == 0) ? "WON" : "LOST";
  }
  // This market has no line of its own: side holds the home goals and line the away goals, as
  // generate() fills them.
  if (p.market == "CS") return gh == p.side && ga == static_cast<int>(p.line) ? "WON" : "LOST";
  return "";
}

// The one-letter keys are the format that parse_pick() reads, so renaming one here makes
// parse_pick() fall back to its default.
std::string json_pick(const Pick& p) { return json{{"m", p.market}, {"s", p.side}, {"l", p.line}}.dump(); }

// Text that is not a JSON object becomes market "NONE", which settle() answers with an empty
// outcome. Parsing is told not to throw, and absent keys take their defaults.
Pick parse_pick(const std::string& text) {
  Pick p;
  json j = json::parse(text, nullptr, false);
  if (j.is_object()) {
    p.market = j.value("m", std::string("NONE"));
    p.side = j.value("s", 0);
    p.line = j.value("l", 0.0);
  } else {
    p.market = "NONE";
  }
  return p;
}

// The order of draws from r is part of the result: a draw added, removed or made conditional
// changes what existing matches show. New random fields can use fnv() with another salt instead.
std::vector<Analysis> generate(const MatchInfo& m) {
  std::vector<Analysis> out;
  Mix r{fnv(m.id, 17)};
  int count = r.below(6);  // some matches get none
  const std::string home = pick_name(m.home_i18n, m.home), away = pick_name(m.away_i18n, m.away);
  struct Type {
    const char* code;
    const char* market;
  };
  // Every code of the viewer's label table, plus a few it only matches by substring or not at all.
  static const Type types[] = {
      {"WIN_DRAW_WIN", "1X2"}, {"HANDICAP", "AH"},         {"ASIAN_HANDICAP", "AH"},
      {"TOTAL_GOALS", "OU"},   {"OVER_UNDER", "OU"},       {"CORNER", "CORNERS"},
      {"CORNERS", "CORNERS"},  {"BTTS", "BTTS"},           {"BOTH_TEAMS_TO_SCORE", "BTTS"},
      {"CARD", "CARDS"},       {"CARDS", "CARDS"},         {"HALF_RESULT", "HT1X2"},
      {" live_handicap ", "AH"}, {"MATCH_TOTAL_OVER", "OU"}, {"CORNER_RACE", "CORNERS"},
      {"CORRECT_SCORE", "CS"},
  };
  // Repeated entries act as weights: two of the nine are 0, and the last one leaves the price
  // unset.
  static const std::optional<int64_t> prices[] = {0, 0, 300, 590, 990, 1290, 1990, 8800, std::nullopt};
  static const double ah_lines[] = {-1.5, -1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75};
  static const double ou_lines[] = {1.5, 2, 2.25, 2.5, 2.75, 3, 3.5};
  const int ntypes = static_cast<int>(std::size(types));
  for (int i = 0; i < count; ++i) {
    Analysis a;
    a.match_id = m.id;
    char idbuf[32];
    // Hashed from match id and position instead of drawn, so it does not depend on the draws. Zero
    // padding to 17 digits after "81" keeps each id at 19 characters.
    std::snprintf(idbuf, sizeof idbuf, "81%017llu",
                  static_cast<unsigned long long>(fnv(m.id, 1000 + static_cast<uint64_t>(i)) % 100000000000000000ull));
    a.id = idbuf;
    // The first analysis goes to the platform analyst half the time, and otherwise to anyone in
    // the list, that analyst included. The coin is only tossed for i == 0.
    a.author = i == 0 && r.below(2) == 0 ? 0 : r.below(static_cast<int>(authors().size()));
    // There are 16 types, and 5 shares no factor with 16, so the at most five analyses of a match
    // all differ in type code. Starting at 14, the positions are 14, 3, 8, 13 and 2.
    const Type& t = types[(static_cast<int>(fnv(m.id, 7) % ntypes) + i * 5) % ntypes];
    a.type = t.code;
    a.pick.market = t.market;
    std::string body;
    if (a.pick.market == "1X2" || a.pick.market == "HT1X2") {
      a.pick.side = r.below(3);
      static const char* names[] = {"主胜", "平局", "客胜"};
      a.selection_label = std::string(a.pick.market == "HT1X2" ? "半场" : "") + names[a.pick.side];
      body = "两队交锋节奏偏慢，" + home + " 主场压迫更稳定，" + away + " 客场反击效率一般。";
    } else if (a.pick.market == "AH") {
      // Doubling gives 0 or 2 and skips 1, which means a draw in the result markets.
      a.pick.side = r.below(2) * 2;
      a.pick.line = ah_lines[r.below(static_cast<int>(std::size(ah_lines)))];
      a.selection_label = a.pick.side == 0 ? home : away;
      // The stored line stays the home side's, and only the text turns with the pick: an away pick
      // on -0.75 shows "+0.75".
      a.handicap_line = fmt_line(a.pick.side == 0 ? a.pick.line : -a.pick.line, true);
      body = "初盘到即时盘水位变化明显，机构对" + a.selection_label + "的支持在加强。";
    } else if (a.pick.market == "OU" || a.pick.market == "CORNERS" || a.pick.market == "CARDS") {
      a.pick.side = r.below(2) * 2;
      double base = ou_lines[r.below(static_cast<int>(std::size(ou_lines)))];
      // Corners and cards reuse the goal lines moved up by a whole number, so quarter lines stay
      // quarter lines: 2.25 becomes 9.25 or 4.25.
      a.pick.line = a.pick.market == "OU" ? base : a.pick.market == "CORNERS" ? base + 7 : base + 2;
      const char* what = a.pick.market == "OU" ? "球" : a.pick.market == "CORNERS" ? "角球" : "牌";
      a.selection_label = std::string(a.pick.side == 0 ? "大" : "小") + what;
      a.handicap_line = fmt_line(a.pick.line, false);
      body = home + " 与 " + away + " 近五场场均数据支持这一方向，盘口略有低开。";
    } else if (a.pick.market == "BTTS") {
      a.pick.side = r.below(2) * 2;
      a.selection_label = a.pick.side == 0 ? "双方进球：是" : "双方进球：否";
      body = "两队防线都有轮换，" + away + " 客场进球率不低。";
    } else {
      a.pick.side = r.below(3);
      a.pick.line = r.below(3);
      a.selection_label = "比分 " + std::to_string(a.pick.side) + "-" + std::to_string(static_cast<int>(a.pick.line));
      body = "小概率高赔率方向，仅供参考。";
    }
    a.reason = "【基本面】" + body + "\n【盘口】" + (a.handicap_line ? "主推线 " + *a.handicap_line : "以胜负方向为主") +
               "。\n\n【结论】" + a.selection_label + "，轻注。";
    // The platform analyst's work is free on half of the tosses, and otherwise priced from the
    // table like the others', where it can still come out as 0.
    a.price_cents = a.author == 0 && r.below(2) == 0 ? std::optional<int64_t>(0)
                                                      : prices[r.below(static_cast<int>(std::size(prices)))];
    a.sold_base = r.below(300);
    // The other four of the six values leave stock as Analysis initialises it.
    int stock_kind = r.below(6);
    if (stock_kind == 0) a.stock = a.sold_base;          // sold out
    else if (stock_kind == 1) a.stock = a.sold_base + 2;  // nearly
    // Between 1 and 48 whole hours before kickoff, less up to 3599 more seconds, so publication is
    // at least an hour before the match starts.
    a.published_ms = m.kickoff_ms - (1 + r.below(48)) * 3600000LL - r.below(3600) * 1000LL;
    static const char* outcomes[] = {"WON", "LOST", "VOID", "HALF_WON", "HALF_LOST"};
    a.fallback_outcome = outcomes[r.below(5)];
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace ds::commerce
