/*
 * Turns loose JSON bodies into typed values for the commerce sources and gives them one way to
 * fail, by throwing through fail_with. body_text, body_cents and to_int report an unusable value
 * as empty text or nullopt, so each caller picks its own error code. MatchInfo goes out through
 * match_to_json and back through match_from_json under the same keys, with the id kept outside the
 * JSON. Payment is a snapshot of a row: changing it does not change the store.
 */
#pragma once
// Shared by the commerce sources only: body readers, amounts, match facts in JSON, the
// analysis row and the payment row.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "commerce/commerce.hpp"

namespace ds::commerce {

inline constexpr int64_t kDay = 86400000;
inline constexpr int64_t kRefundWindowMs = 7 * kDay;
inline constexpr const char* kDefaultRefundReason = "比赛延期/取消";
// apply_refund compares this text with the stored refund_reason to decide approval, so rewording
// it would make rows holding the old text count as approved.
inline constexpr const char* kContentMismatch = "分析正文与数据选项不一致";

[[noreturn]] inline void fail_with(int http, int c, const std::string& m) { throw ApiFailure(http, c, m); }

// The whole text must be the number: "12" gives 12, while "", "12a", " 12" and a value beyond 64
// bits give nullopt.
inline std::optional<int64_t> to_int(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// An id may come as text or as a whole number, so 42 and "42" read alike. A missing key, 4.2, true
// and null all give empty text.
inline std::string body_text(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

// An integer amount in cents from a JSON number or a digit string; nullopt otherwise.
inline std::optional<int64_t> body_cents(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Only a whole number within range may be converted.
    if (!(d > -9.2e18 && d < 9.2e18) || d != std::trunc(d)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (it->is_string()) return to_int(it->get<std::string>());
  return std::nullopt;
}

// Whole gold stays an integer in JSON ("50", not "50.0").
inline json gold_of(int64_t cents) {
  if (cents % 100 == 0) return cents / 100;
  return static_cast<double>(cents) / 100.0;
}

inline bool finished_state(MatchInfo::State s) { return s == MatchInfo::State::Finished; }
// Any text other than empty or NOT_STARTED counts as closed, an unknown state included.
inline bool sales_closed_state(const std::string& state) { return !state.empty() && state != "NOT_STARTED"; }

inline MatchInfo match_from_json(const std::string& id, const json& j) {
  MatchInfo m;
  m.id = id;
  m.home = j.value("home", "主队");
  m.away = j.value("away", "客队");
  m.home_i18n = j.value("homeI18n", "");
  m.away_i18n = j.value("awayI18n", "");
  m.league = j.value("league", "演示联赛");
  m.league_i18n = j.value("leagueI18n", "");
  m.kickoff_ms = int_field(j, "kickoffMs", int64_t{0});
  m.state = parse_state(j.value("state", "NOT_STARTED")).value_or(MatchInfo::State::Upcoming);
  m.home_goals = int_field(j, "homeGoals", 0);
  m.away_goals = int_field(j, "awayGoals", 0);
  // Missing counts become -1, which no real count can be, so they stay apart from a true 0.
  m.ht_home = int_field(j, "htHome", -1);
  m.ht_away = int_field(j, "htAway", -1);
  m.corners = int_field(j, "corners", -1);
  m.cards = int_field(j, "cards", -1);
  return m;
}

inline json match_to_json(const MatchInfo& m) {
  return {{"home", m.home},           {"away", m.away},           {"homeI18n", m.home_i18n},
          {"awayI18n", m.away_i18n},  {"league", m.league},       {"leagueI18n", m.league_i18n},
          {"kickoffMs", m.kickoff_ms}, {"state", state_name(m.state)}, {"homeGoals", m.home_goals},
          {"awayGoals", m.away_goals}, {"htHome", m.ht_home},      {"htAway", m.ht_away},
          {"corners", m.corners},     {"cards", m.cards}};
}

// Without a stock limit nothing sells out. With stock 10 and sold_base 7, the third real sale
// reaches the limit.
inline bool sold_out(int64_t sold_base, int64_t sold, const std::optional<int64_t>& stock) {
  return stock && sold_base + sold >= *stock;
}

struct Commerce::Row {
  std::string id, match_id, type, selection, reason, pick, fallback, outcome, state;
  std::optional<std::string> line;
  int author = 0;
  std::optional<int64_t> price;
  std::optional<int64_t> stock;
  int64_t sold_base = 0, sold = 0, published_ms = 0, kickoff_ms = 0;
  bool closed = false;  // sales closed: the match has started or was called off
  std::string home, home_i18n, away, away_i18n, league, league_i18n;
};

// Serves both kinds, CONTENT and RECHARGE. A timeout and another closing can both read CLOSED;
// expired tells them apart.
struct Payment {
  std::string pay_no, kind, prediction_id, status, fail_reason, order_no;
  int64_t account = 0, amount = 0, expires_ms = 0;
  bool expired = false;
};

std::optional<Payment> load_payment(Store& s, const std::string& pay_no);
// Closes an open payment; false when it was no longer open.
bool close_payment(Store& s, const std::string& pay_no, const char* status, const std::string& reason, bool expired);

inline constexpr const char* kExpiredText = "支付超时未完成，未扣款";
inline constexpr const char* kClosedText = "比赛已开始，该分析已停售，未扣款";

}  // namespace ds::commerce
