#include "commerce/commerce.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace ds::commerce {

namespace {

constexpr int64_t kDay = 86400000;
constexpr int64_t kRefundWindowMs = 7 * kDay;
const char* const kDefaultRefundReason = "比赛延期/取消";
const char* const kContentMismatch = "分析正文与数据选项不一致";

[[noreturn]] void fail_with(int http, int c, const std::string& m) { throw ApiFailure(http, c, m); }

std::optional<int64_t> to_int(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string body_text(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

// An integer amount in cents from a JSON number or a digit string; nullopt otherwise.
std::optional<int64_t> body_cents(const json& body, const char* key) {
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
json gold_of(int64_t cents) {
  if (cents % 100 == 0) return cents / 100;
  return static_cast<double>(cents) / 100.0;
}

bool finished_state(MatchInfo::State s) { return s == MatchInfo::State::Finished; }
bool sales_closed_state(const std::string& state) { return !state.empty() && state != "NOT_STARTED"; }

MatchInfo match_from_json(const std::string& id, const json& j) {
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
  m.ht_home = int_field(j, "htHome", -1);
  m.ht_away = int_field(j, "htAway", -1);
  m.corners = int_field(j, "corners", -1);
  m.cards = int_field(j, "cards", -1);
  return m;
}

json match_to_json(const MatchInfo& m) {
  return {{"home", m.home},           {"away", m.away},           {"homeI18n", m.home_i18n},
          {"awayI18n", m.away_i18n},  {"league", m.league},       {"leagueI18n", m.league_i18n},
          {"kickoffMs", m.kickoff_ms}, {"state", state_name(m.state)}, {"homeGoals", m.home_goals},
          {"awayGoals", m.away_goals}, {"htHome", m.ht_home},      {"htAway", m.ht_away},
          {"corners", m.corners},     {"cards", m.cards}};
}

}  // namespace

std::string service_time(int64_t micros) {
  int64_t secs = micros / 1000000;
  int64_t frac = micros % 1000000;
  if (frac < 0) frac += 1000000, secs -= 1;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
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

Commerce::Commerce(Store& store, Options opt, Lookup lookup, std::function<int64_t()> now_ms)
    : store_(store), opt_(std::move(opt)), lookup_(std::move(lookup)), now_ms_(std::move(now_ms)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
}

int64_t Commerce::now() const {
  if (now_ms_) return now_ms_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Commerce::ensure_schema() {
  store_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS cm_matches(match_id TEXT PRIMARY KEY, generated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cm_forced_matches(match_id TEXT PRIMARY KEY, info TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cm_results(match_id TEXT PRIMARY KEY, info TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cm_predictions(
  id TEXT PRIMARY KEY, match_id TEXT NOT NULL, author INTEGER NOT NULL, type TEXT NOT NULL,
  selection TEXT NOT NULL, line TEXT, reason TEXT NOT NULL, price_cents INTEGER, stock INTEGER,
  sold_base INTEGER NOT NULL, sold INTEGER NOT NULL DEFAULT 0, published_ms INTEGER NOT NULL,
  pick TEXT NOT NULL, fallback TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT '',
  home TEXT, home_i18n TEXT, away TEXT, away_i18n TEXT, league TEXT, league_i18n TEXT, kickoff_ms INTEGER,
  CHECK (stock IS NULL OR sold_base + sold <= stock));
CREATE INDEX IF NOT EXISTS cm_predictions_match ON cm_predictions(match_id);
CREATE TABLE IF NOT EXISTS cm_wallets(account_id INTEGER PRIMARY KEY,
  balance_cents INTEGER NOT NULL CHECK (balance_cents >= 0), created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cm_coupons(coupon_no TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  template_name TEXT NOT NULL, remaining INTEGER NOT NULL CHECK (remaining >= 0), created_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS cm_coupons_account ON cm_coupons(account_id);
CREATE TABLE IF NOT EXISTS cm_unlocks(account_id INTEGER NOT NULL, prediction_id TEXT NOT NULL,
  via TEXT NOT NULL, order_no TEXT, created_ms INTEGER NOT NULL, PRIMARY KEY(account_id, prediction_id));
CREATE TABLE IF NOT EXISTS cm_orders(order_no TEXT PRIMARY KEY, account_id INTEGER NOT NULL,
  prediction_id TEXT NOT NULL, price_cents INTEGER NOT NULL, channel TEXT NOT NULL, status TEXT NOT NULL,
  pay_us INTEGER NOT NULL, pay_no TEXT UNIQUE, refund_until_ms INTEGER, refund_reason TEXT,
  refund_ms INTEGER, refund_cents INTEGER);
CREATE INDEX IF NOT EXISTS cm_orders_account ON cm_orders(account_id, pay_us);
CREATE TABLE IF NOT EXISTS cm_refunds(refund_no TEXT PRIMARY KEY, order_no TEXT NOT NULL,
  account_id INTEGER NOT NULL, amount_cents INTEGER NOT NULL, reason TEXT NOT NULL, status TEXT NOT NULL,
  review_comment TEXT, fail_reason TEXT, approve INTEGER NOT NULL, created_ms INTEGER NOT NULL, refund_ms INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS cm_refunds_open ON cm_refunds(order_no) WHERE status IN ('PENDING','EXECUTING');
CREATE TABLE IF NOT EXISTS cm_payments(pay_no TEXT PRIMARY KEY, kind TEXT NOT NULL, account_id INTEGER NOT NULL,
  prediction_id TEXT, amount_cents INTEGER NOT NULL, status TEXT NOT NULL, fail_reason TEXT NOT NULL DEFAULT '',
  expired INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL,
  paid_ms INTEGER, order_no TEXT);
)SQL");
}

std::string Commerce::new_number(const char* prefix) {
  unsigned char raw[12];
  randombytes_buf(raw, sizeof raw);
  std::string out = prefix;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : raw) out += hex[c >> 4], out += hex[c & 15];
  return out;
}

std::string Commerce::pay_url(const std::string& pay_no) const {
  std::string base = opt_.public_base ? opt_.public_base() : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/checkout/" + pay_no;
}

std::optional<MatchInfo> Commerce::match(const std::string& id) {
  auto st = store_.prepare("SELECT info FROM cm_forced_matches WHERE match_id = ?");
  st.bind_all(id);
  if (st.step()) {
    json j = json::parse(st.col_text(0), nullptr, false);
    if (j.is_object()) {
      try {
        return match_from_json(id, j);
      } catch (const json::exception&) {
        return std::nullopt;
      }
    }
  }
  if (lookup_)
    if (auto m = lookup_(id)) return m;
  // The world forgets matches hours after their slot; what commerce needs of them was kept.
  auto kept = store_.prepare("SELECT info FROM cm_results WHERE match_id = ?");
  kept.bind_all(id);
  if (kept.step()) {
    json j = json::parse(kept.col_text(0), nullptr, false);
    if (j.is_object()) {
      try {
        return match_from_json(id, j);
      } catch (const json::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

void Commerce::keep_result(const MatchInfo& m) {
  std::lock_guard lock(mu_);
  auto used = store_.prepare("SELECT 1 FROM cm_predictions WHERE match_id = ? LIMIT 1");
  used.bind_all(m.id);
  if (!used.step()) return;
  auto st = store_.prepare("INSERT OR REPLACE INTO cm_results(match_id, info) VALUES(?, ?)");
  st.bind_all(m.id, match_to_json(m).dump()).run();
}

void Commerce::insert_prediction(const Analysis& a, const MatchInfo& m, bool ignore_existing) {
  auto ins = store_.prepare(std::string(ignore_existing ? "INSERT OR IGNORE" : "INSERT") +
                            " INTO cm_predictions(id, match_id, author, type, selection, line, reason, price_cents, "
                            "stock, sold_base, published_ms, pick, fallback, home, home_i18n, away, away_i18n, league, "
                            "league_i18n, kickoff_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  ins.bind_all(a.id, a.match_id, a.author, a.type, a.selection_label);
  if (a.handicap_line) ins.bind(6, *a.handicap_line); else ins.bind_null(6);
  ins.bind(7, a.reason);
  if (a.price_cents) ins.bind(8, *a.price_cents); else ins.bind_null(8);
  if (a.stock) ins.bind(9, *a.stock); else ins.bind_null(9);
  ins.bind(10, a.sold_base).bind(11, a.published_ms).bind(12, json_pick(a.pick)).bind(13, a.fallback_outcome);
  ins.bind(14, m.home).bind(15, m.home_i18n).bind(16, m.away).bind(17, m.away_i18n);
  ins.bind(18, m.league).bind(19, m.league_i18n).bind(20, m.kickoff_ms);
  ins.run();
}

void Commerce::ensure_generated(const std::string& match_id) {
  {
    auto st = store_.prepare("SELECT 1 FROM cm_matches WHERE match_id = ?");
    st.bind_all(match_id);
    if (st.step()) return;
  }
  auto m = match(match_id);
  if (!m) return;
  auto list = generate(*m);
  store_.transaction([&] {
    auto mark = store_.prepare("INSERT OR IGNORE INTO cm_matches(match_id, generated_ms) VALUES(?, ?)");
    mark.bind_all(match_id, now()).run();
    if (store_.changes() == 0) return;
    for (const auto& a : list) insert_prediction(a, *m, true);
  });
}

void Commerce::ensure_wallet(int64_t account) {
  {
    auto st = store_.prepare("SELECT 1 FROM cm_wallets WHERE account_id = ?");
    st.bind_all(account);
    if (st.step()) return;
  }
  // A new account gets some gold and two unlock coupons, so the demo can be tried at once.
  store_.transaction([&] {
    auto w = store_.prepare("INSERT OR IGNORE INTO cm_wallets(account_id, balance_cents, created_ms) VALUES(?,?,?)");
    w.bind_all(account, opt_.start_gold_cents, now()).run();
    if (store_.changes() == 0) return;
    const char* names[] = {"免费解锁券", "新人体验券"};
    for (const char* n : names) {
      auto c = store_.prepare(
          "INSERT INTO cm_coupons(coupon_no, account_id, template_name, remaining, created_ms) VALUES(?,?,?,1,?)");
      c.bind_all(new_number("CU"), account, n, now()).run();
    }
  });
}

std::optional<Commerce::Row> Commerce::load(const std::string& id) {
  auto st = store_.prepare(
      "SELECT id, match_id, author, type, selection, line, reason, price_cents, stock, sold_base, sold, "
      "published_ms, pick, fallback, outcome, state, home, home_i18n, away, away_i18n, league, league_i18n, "
      "kickoff_ms FROM cm_predictions WHERE id = ?");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  Row r;
  r.id = st.col_text(0);
  r.match_id = st.col_text(1);
  r.author = static_cast<int>(st.col_int(2));
  r.type = st.col_text(3);
  r.selection = st.col_text(4);
  if (!st.col_null(5)) r.line = st.col_text(5);
  r.reason = st.col_text(6);
  if (!st.col_null(7)) r.price = st.col_int(7);
  if (!st.col_null(8)) r.stock = st.col_int(8);
  r.sold_base = st.col_int(9);
  r.sold = st.col_int(10);
  r.published_ms = st.col_int(11);
  r.pick = st.col_text(12);
  r.fallback = st.col_text(13);
  r.outcome = st.col_text(14);
  r.state = st.col_text(15);
  r.home = st.col_text(16);
  r.home_i18n = st.col_text(17);
  r.away = st.col_text(18);
  r.away_i18n = st.col_text(19);
  r.league = st.col_text(20);
  r.league_i18n = st.col_text(21);
  r.kickoff_ms = st.col_int(22);
  // Follow the match: remember its last state and, once it is over, the settled outcome
  // (the world forgets old matches).
  if (auto m = match(r.match_id)) {
    std::string state = state_name(m->state);
    std::string outcome = r.outcome;
    if (finished_state(m->state) && outcome.empty()) {
      outcome = settle(parse_pick(r.pick), *m);
      if (outcome.empty()) outcome = r.fallback;
    }
    if (state != r.state || outcome != r.outcome) {
      auto up = store_.prepare("UPDATE cm_predictions SET state = ?, outcome = ? WHERE id = ?");
      up.bind_all(state, outcome, r.id).run();
      r.state = state;
      r.outcome = outcome;
    }
    r.closed = sales_closed_state(r.state);
  } else {
    // No facts about the match at all (say, it left the world while the service was down):
    // past its kick-off it is not sold, whatever state was last seen.
    r.closed = sales_closed_state(r.state) || now() >= r.kickoff_ms;
  }
  return r;
}

bool Commerce::unlocked(int64_t account, const std::string& id) {
  auto st = store_.prepare("SELECT 1 FROM cm_unlocks WHERE account_id = ? AND prediction_id = ?");
  st.bind_all(account, id);
  return st.step();
}

namespace {
bool sold_out(int64_t sold_base, int64_t sold, const std::optional<int64_t>& stock) {
  return stock && sold_base + sold >= *stock;
}
}  // namespace

json Commerce::record(const Row& r, std::optional<int64_t> account, bool detail) {
  const Author& a = authors().at(static_cast<size_t>(r.author) % authors().size());
  bool open = account && unlocked(*account, r.id);
  bool closed = r.closed;
  bool out = sold_out(r.sold_base, r.sold, r.stock);
  json j = {{"id", r.id},
            {"matchId", r.match_id},
            {"authorId", a.id},
            {"authorNickname", a.nickname},
            {"authorAvatar", a.avatar},
            {"certLevel", a.cert_level},
            {"authorTags", a.tags},
            {"type", r.type},
            {"homeTeamName", r.home},
            {"homeTeamNameI18n", r.home_i18n},
            {"awayTeamName", r.away},
            {"awayTeamNameI18n", r.away_i18n},
            {"leagueName", r.league},
            {"leagueNameI18n", r.league_i18n},
            {"matchTime", service_time(r.kickoff_ms * 1000)},
            {"matchStatus", r.state.empty() ? "NOT_STARTED" : r.state},
            {"publishTime", service_time(r.published_ms * 1000)},
            {"soldCount", r.sold_base + r.sold},
            {"accessState", open ? "UNLOCKED" : (closed || out) ? "SALES_CLOSED" : "LOCKED"},
            {"canViewFullContent", open},
            {"answerLocked", !open},
            {"salesClosed", !open && closed},
            {"soldOut", out}};
  if (a.win_rate_bps) j["authorWinRateBps"] = *a.win_rate_bps;
  if (!a.highlight.is_null()) j["authorHighlight"] = a.highlight;
  if (r.price) j["priceCents"] = *r.price;
  if (r.stock) j["remainingStock"] = std::max<int64_t>(0, *r.stock - r.sold_base - r.sold);
  if (!r.outcome.empty()) j["outcome"] = r.outcome;
  // The pick and the written analysis go only to a caller who has unlocked it.
  if (open) {
    j["selectionLabel"] = r.selection;
    if (r.line) {
      // Handicap lines travel as signed text, total lines as numbers.
      if (parse_pick(r.pick).market == "AH") {
        j["handicapLine"] = *r.line;
      } else {
        try {
          j["handicapLine"] = std::stod(*r.line);
        } catch (const std::exception&) {
          j["handicapLine"] = *r.line;
        }
      }
    }
    if (detail) j["reason"] = r.reason;
  }
  return j;
}

json Commerce::list_predictions(std::optional<int64_t> account, const Request& q) {
  std::lock_guard lock(mu_);
  std::string match_id = q.q("matchId");
  int64_t page = std::clamp<int64_t>(to_int(q.q("pageNum")).value_or(1), 1, 1000000);
  int64_t size = std::clamp<int64_t>(to_int(q.q("pageSize")).value_or(20), 1, 100);
  std::string sort = q.q("sort", "LATEST");
  if (sort != "HOT") sort = "LATEST";
  bool only_on_sale = q.q("onlyOnSale") == "true";

  std::vector<std::string> ids;
  if (!match_id.empty()) {
    ensure_generated(match_id);
    auto st = store_.prepare("SELECT id FROM cm_predictions WHERE match_id = ?");
    st.bind_all(match_id);
    while (st.step()) ids.push_back(st.col_text(0));
  } else {
    auto st = store_.prepare("SELECT id FROM cm_predictions ORDER BY published_ms DESC LIMIT 500");
    while (st.step()) ids.push_back(st.col_text(0));
  }
  std::vector<Row> rows;
  for (const auto& id : ids)
    if (auto r = load(id)) {
      if (only_on_sale && (r->closed || sold_out(r->sold_base, r->sold, r->stock))) continue;
      rows.push_back(std::move(*r));
    }
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (sort == "HOT" && a.sold_base + a.sold != b.sold_base + b.sold) return a.sold_base + a.sold > b.sold_base + b.sold;
    if (a.published_ms != b.published_ms) return a.published_ms > b.published_ms;
    return a.id < b.id;
  });
  json records = json::array();
  int64_t total = static_cast<int64_t>(rows.size());
  for (int64_t i = (page - 1) * size; i < total && i < page * size; ++i)
    records.push_back(record(rows[static_cast<size_t>(i)], account, false));
  return {{"records", records}, {"total", total}, {"pageNum", page}, {"pageSize", size}};
}

json Commerce::get_prediction(std::optional<int64_t> account, const std::string& id) {
  std::lock_guard lock(mu_);
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  return record(*r, account, true);
}

void Commerce::require_on_sale(const Row& r, int sold_out_code) {
  if (r.closed) fail_with(409, code::kSalesClosed, "该分析已停售（比赛已开始）");
  if (sold_out(r.sold_base, r.sold, r.stock)) fail_with(409, sold_out_code, "该分析已售罄");
}

void Commerce::grant(int64_t account, const std::string& id, const std::string& via, const std::string& order_no) {
  auto sold = store_.prepare(
      "UPDATE cm_predictions SET sold = sold + 1 WHERE id = ? AND (stock IS NULL OR sold_base + sold < stock)");
  sold.bind_all(id).run();
  if (store_.changes() != 1) fail_with(409, code::kSoldOut, "该分析已售罄");
  auto u = store_.prepare(
      "INSERT INTO cm_unlocks(account_id, prediction_id, via, order_no, created_ms) VALUES(?,?,?,?,?)");
  u.bind_all(account, id, via);
  if (order_no.empty()) u.bind_null(4); else u.bind(4, order_no);
  u.bind(5, now()).run();
}

json Commerce::unlock_free(int64_t account, const std::string& id) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  if (!r->price || *r->price != 0) fail_with(409, code::kPaidContent, "该分析为付费内容");
  require_on_sale(*r, code::kSoldOut);
  store_.transaction([&] { grant(account, id, "FREE", ""); });
  return record(*load(id), account, true);
}

json Commerce::coupons(int64_t account) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  auto st = store_.prepare(
      "SELECT coupon_no, template_name, remaining FROM cm_coupons WHERE account_id = ? AND remaining > 0 "
      "ORDER BY created_ms, coupon_no");
  st.bind_all(account);
  json out = json::array();
  while (st.step())
    out.push_back({{"couponNo", st.col_text(0)}, {"templateName", st.col_text(1)}, {"remainingQuantity", st.col_int(2)}});
  return out;
}

json Commerce::unlock_with_coupon(int64_t account, const std::string& id, const json& body) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  std::string coupon = body_text(body, "couponNo");
  if (coupon.empty()) fail_with(400, 400, "缺少 couponNo");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  require_on_sale(*r, code::kSoldOut);
  store_.transaction([&] {
    auto use = store_.prepare(
        "UPDATE cm_coupons SET remaining = remaining - 1 WHERE coupon_no = ? AND account_id = ? AND remaining > 0");
    use.bind_all(coupon, account).run();
    if (store_.changes() != 1) fail_with(409, code::kCouponUnusable, "优惠券不可用或已用完");
    grant(account, id, "COUPON", "");
  });
  return record(*load(id), account, true);
}

json Commerce::gold(int64_t account) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  advance_refunds(account);
  auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
  st.bind_all(account);
  int64_t cents = st.step() ? st.col_int(0) : 0;
  return {{"balance", gold_of(cents)}, {"balanceCents", cents}, {"currency", "GOLD"}};
}

json Commerce::buy_with_gold(int64_t account, const json& body) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  std::string id = body_text(body, "predictionId");
  if (id.empty()) fail_with(400, 400, "缺少 predictionId");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  if (!r->price || *r->price < 0) fail_with(409, code::kPriceUnavailable, "价格待刷新，请稍后重试");
  if (*r->price == 0) fail_with(409, code::kFreeNoOrder, "免费分析无需购买，请直接解锁");
  require_on_sale(*r, code::kSoldOut);
  const int64_t price = *r->price;
  std::string order_no = new_number("GO");
  int64_t balance = 0;
  store_.transaction([&] {
    auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
    st.bind_all(account);
    balance = st.step() ? st.col_int(0) : 0;
    if (balance <= 0) fail_with(409, code::kWalletEmpty, "金币余额不足");
    if (balance < price) fail_with(409, code::kBalanceShort, "金币余额不足");
    auto pay = store_.prepare(
        "UPDATE cm_wallets SET balance_cents = balance_cents - ? WHERE account_id = ? AND balance_cents >= ?");
    pay.bind_all(price, account, price).run();
    if (store_.changes() != 1) fail_with(409, code::kBalanceShort, "金币余额不足");
    auto o = store_.prepare(
        "INSERT INTO cm_orders(order_no, account_id, prediction_id, price_cents, channel, status, pay_us) "
        "VALUES(?,?,?,?,'GOLD','PAID',?)");
    o.bind_all(order_no, account, id, price, now() * 1000 + static_cast<int64_t>(randombytes_uniform(1000))).run();
    grant(account, id, "GOLD", order_no);
  });
  return {{"orderNo", order_no}, {"priceCents", price}, {"balance", gold_of(balance - price)}};
}

json Commerce::start_content_payment(int64_t account, const json& body) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  std::string id = body_text(body, "predictionId");
  if (id.empty()) fail_with(400, 400, "缺少 predictionId");
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kPayAlreadyUnlocked, "已解锁，无需支付");
  if (!r->price || *r->price < 0) fail_with(409, code::kPriceUnavailable, "价格待刷新，请稍后重试");
  require_on_sale(*r, code::kSoldOut);
  if (*r->price == 0) {  // nothing to pay: unlock at once
    store_.transaction([&] { grant(account, id, "FREE", ""); });
    return {{"unlocked", true}, {"payUrl", ""}, {"payNo", ""}};
  }
  // One open payment per analysis and account: a second start hands out the same page.
  auto open = store_.prepare(
      "SELECT pay_no, expires_ms FROM cm_payments WHERE kind = 'CONTENT' AND account_id = ? AND prediction_id = ? "
      "AND status = 'OPEN' AND expires_ms > ? ORDER BY created_ms DESC LIMIT 1");
  open.bind_all(account, id, now());
  if (open.step()) {
    std::string pay_no = open.col_text(0);
    return {{"unlocked", false}, {"payNo", pay_no}, {"payUrl", pay_url(pay_no)}, {"amountCents", *r->price},
            {"expireTime", service_time(open.col_int(1) * 1000)}};
  }
  std::string pay_no = new_number("CP");
  int64_t expires = now() + opt_.payment_ttl_ms;
  auto ins = store_.prepare(
      "INSERT INTO cm_payments(pay_no, kind, account_id, prediction_id, amount_cents, status, created_ms, expires_ms) "
      "VALUES(?, 'CONTENT', ?, ?, ?, 'OPEN', ?, ?)");
  ins.bind_all(pay_no, account, id, *r->price, now(), expires).run();
  return {{"unlocked", false}, {"payNo", pay_no}, {"payUrl", pay_url(pay_no)}, {"amountCents", *r->price},
          {"expireTime", service_time(expires * 1000)}};
}

namespace {
struct Payment {
  std::string pay_no, kind, prediction_id, status, fail_reason, order_no;
  int64_t account = 0, amount = 0, expires_ms = 0;
  bool expired = false;
};

std::optional<Payment> load_payment(Store& s, const std::string& pay_no) {
  auto st = s.prepare(
      "SELECT pay_no, kind, account_id, prediction_id, amount_cents, status, fail_reason, expired, expires_ms, "
      "order_no FROM cm_payments WHERE pay_no = ?");
  st.bind_all(pay_no);
  if (!st.step()) return std::nullopt;
  Payment p;
  p.pay_no = st.col_text(0);
  p.kind = st.col_text(1);
  p.account = st.col_int(2);
  p.prediction_id = st.col_text(3);
  p.amount = st.col_int(4);
  p.status = st.col_text(5);
  p.fail_reason = st.col_text(6);
  p.expired = st.col_int(7) != 0;
  p.expires_ms = st.col_int(8);
  p.order_no = st.col_text(9);
  return p;
}

// Closes an open payment; false when it was no longer open.
bool close_payment(Store& s, const std::string& pay_no, const char* status, const std::string& reason, bool expired) {
  auto st = s.prepare("UPDATE cm_payments SET status = ?, fail_reason = ?, expired = ? WHERE pay_no = ? AND status = 'OPEN'");
  st.bind_all(status, reason, expired ? 1 : 0, pay_no).run();
  return s.changes() == 1;
}

const char* const kExpiredText = "支付超时未完成，未扣款";
const char* const kClosedText = "比赛已开始，该分析已停售，未扣款";
}  // namespace

json Commerce::confirm_content_payment(int64_t account, const std::string& pay_no) {
  std::lock_guard lock(mu_);
  auto p = load_payment(store_, pay_no);
  if (!p || p->kind != "CONTENT" || p->account != account) fail_with(404, code::kPaymentNotFound, "支付单不存在");
  if (p->status == "OPEN") {
    if (p->expires_ms <= now()) {
      close_payment(store_, pay_no, "CLOSED", kExpiredText, true);
      p = load_payment(store_, pay_no);
    } else if (unlocked(account, p->prediction_id)) {
      close_payment(store_, pay_no, "CLOSED", "已通过其他方式解锁，未扣款", false);
      fail_with(409, code::kAlreadyUnlocked, "已解锁");
    } else if (auto r = load(p->prediction_id); !r || r->closed) {
      close_payment(store_, pay_no, "FAILED", kClosedText, false);
      p = load_payment(store_, pay_no);
    } else {
      fail_with(409, code::kPaymentPending, "支付确认中，请稍后");
    }
  }
  json out = {{"payNo", pay_no}, {"status", p->status}, {"unlocked", p->status == "PAID"}, {"expired", p->expired}};
  if (p->status == "PAID") out["orderNo"] = p->order_no;
  if (!p->fail_reason.empty()) out["failReason"] = p->fail_reason;
  return out;
}

json Commerce::create_recharge(int64_t account, const json& body) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  auto cents = body_cents(body, "amountCents");
  if (!cents || *cents <= 0 || *cents > opt_.max_recharge_cents)
    fail_with(400, code::kBadAmount, "充值金额不正确");
  if (body_text(body, "channel") != "STRIPE") fail_with(400, code::kBadAmount, "不支持的支付渠道");
  std::string order_no = new_number("RC");
  int64_t expires = now() + opt_.payment_ttl_ms;
  auto ins = store_.prepare(
      "INSERT INTO cm_payments(pay_no, kind, account_id, amount_cents, status, created_ms, expires_ms) "
      "VALUES(?, 'RECHARGE', ?, ?, 'OPEN', ?, ?)");
  ins.bind_all(order_no, account, *cents, now(), expires).run();
  return {{"orderNo", order_no}, {"payUrl", pay_url(order_no)}, {"amountCents", *cents}, {"channel", "STRIPE"},
          {"expireTime", service_time(expires * 1000)}};
}

json Commerce::capture_recharge(int64_t account, const std::string& order_no) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  auto p = load_payment(store_, order_no);
  if (!p || p->kind != "RECHARGE" || p->account != account) fail_with(404, code::kRechargeNotFound, "充值单不存在");
  if (p->status == "OPEN") {
    if (p->expires_ms > now()) fail_with(409, code::kRechargePending, "渠道尚未确认收款");
    close_payment(store_, order_no, "CLOSED", kExpiredText, true);
    fail_with(409, code::kRechargeClosed, "充值单已超时关闭");
  }
  if (p->status == "FAILED" || p->status == "CLOSED") fail_with(409, code::kRechargeClosed, "充值单已关闭");
  if (p->status == "PAID") {
    // The status change and the credit commit together; a repeated capture finds CREDITED.
    store_.transaction([&] {
      auto st = store_.prepare("UPDATE cm_payments SET status = 'CREDITED' WHERE pay_no = ? AND status = 'PAID'");
      st.bind_all(order_no).run();
      if (store_.changes() != 1) return;
      auto w = store_.prepare("UPDATE cm_wallets SET balance_cents = balance_cents + ? WHERE account_id = ?");
      w.bind_all(p->amount, account).run();
    });
  }
  auto st = store_.prepare("SELECT balance_cents FROM cm_wallets WHERE account_id = ?");
  st.bind_all(account);
  int64_t bal = st.step() ? st.col_int(0) : 0;
  return {{"orderNo", order_no}, {"status", "CREDITED"}, {"amountCents", p->amount}, {"balance", gold_of(bal)}};
}

std::optional<CheckoutView> Commerce::checkout(const std::string& pay_no) {
  std::lock_guard lock(mu_);
  auto p = load_payment(store_, pay_no);
  if (!p) return std::nullopt;
  if (p->status == "OPEN" && p->expires_ms <= now()) {
    close_payment(store_, pay_no, "CLOSED", kExpiredText, true);
    p = load_payment(store_, pay_no);
  }
  CheckoutView v;
  v.pay_no = p->pay_no;
  v.kind = p->kind;
  v.amount_cents = p->amount;
  v.expires_ms = p->expires_ms;
  v.status = p->status;
  v.fail_reason = p->fail_reason;
  v.expired = p->expired;
  if (p->kind == "CONTENT") {
    v.title = "解锁分析";
    if (auto r = load(p->prediction_id)) {
      std::string home = r->home_i18n.empty() ? r->home : r->home_i18n;
      std::string away = r->away_i18n.empty() ? r->away : r->away_i18n;
      v.title = "解锁分析 · " + home + " vs " + away;
    }
  } else {
    v.title = "金币充值";
  }
  return v;
}

std::optional<CheckoutView> Commerce::checkout_action(const std::string& pay_no, const std::string& action) {
  std::lock_guard lock(mu_);
  auto view = checkout(pay_no);  // closes it first when it has expired
  if (!view || view->status != "OPEN") return view;
  auto p = load_payment(store_, pay_no);
  if (action == "fail") {
    close_payment(store_, pay_no, "FAILED", "银行卡支付被拒绝（演示）", false);
  } else if (action == "cancel") {
    close_payment(store_, pay_no, "CLOSED", "已取消支付，未扣款", false);
  } else if (action == "pay") {
    if (p->kind == "RECHARGE") {
      auto st = store_.prepare("UPDATE cm_payments SET status = 'PAID', paid_ms = ? WHERE pay_no = ? AND status = 'OPEN'");
      st.bind_all(now(), pay_no).run();
    } else {
      auto r = load(p->prediction_id);
      if (!r || unlocked(p->account, p->prediction_id)) {
        close_payment(store_, pay_no, "CLOSED", "该分析已解锁，未扣款", false);
      } else if (r->closed) {  // the page may have been left open past kick-off
        close_payment(store_, pay_no, "FAILED", kClosedText, false);
      } else if (sold_out(r->sold_base, r->sold, r->stock)) {
        close_payment(store_, pay_no, "FAILED", "该分析已售罄，未扣款", false);
      } else {
        std::string order_no = new_number("CO");
        try {
          store_.transaction([&] {
          auto st = store_.prepare(
              "UPDATE cm_payments SET status = 'PAID', paid_ms = ?, order_no = ? WHERE pay_no = ? AND status = 'OPEN'");
          st.bind_all(now(), order_no, pay_no).run();
          if (store_.changes() != 1) return;
          auto o = store_.prepare(
              "INSERT INTO cm_orders(order_no, account_id, prediction_id, price_cents, channel, status, pay_us, pay_no) "
              "VALUES(?,?,?,?,'CARD','PAID',?,?)");
          o.bind_all(order_no, p->account, p->prediction_id, p->amount,
                     now() * 1000 + static_cast<int64_t>(randombytes_uniform(1000)), pay_no)
              .run();
            grant(p->account, p->prediction_id, "CARD", order_no);
          });
        } catch (const ApiFailure&) {  // sold out meanwhile: nothing was written
          close_payment(store_, pay_no, "FAILED", "该分析已售罄，未扣款", false);
        }
      }
    }
  } else {
    return std::nullopt;
  }
  return checkout(pay_no);
}

void Commerce::refresh_windows(int64_t account) {
  // A match postponed or called off opens a refund window on its paid orders.
  auto st = store_.prepare(
      "SELECT o.order_no, p.match_id FROM cm_orders o JOIN cm_predictions p ON p.id = o.prediction_id "
      "WHERE o.account_id = ? AND o.refund_until_ms IS NULL AND o.status = 'PAID'");
  st.bind_all(account);
  std::vector<std::pair<std::string, std::string>> todo;
  while (st.step()) todo.emplace_back(st.col_text(0), st.col_text(1));
  for (const auto& [order_no, match_id] : todo) {
    auto m = match(match_id);
    if (!m) continue;
    const char* reason = m->state == MatchInfo::State::Postponed   ? "比赛延期"
                         : m->state == MatchInfo::State::Cancelled ? "比赛取消"
                                                                   : nullptr;
    if (!reason) continue;
    auto up = store_.prepare(
        "UPDATE cm_orders SET refund_until_ms = ?, refund_reason = ? WHERE order_no = ? AND refund_until_ms IS NULL");
    up.bind_all(now() + kRefundWindowMs, reason, order_no).run();
  }
}

void Commerce::advance_refunds(int64_t account) {
  struct Due {
    std::string refund_no, order_no, status;
    int64_t created = 0, amount = 0;
    bool approve = false;
  };
  std::vector<Due> due;
  auto st = store_.prepare(
      "SELECT refund_no, order_no, status, created_ms, amount_cents, approve FROM cm_refunds "
      "WHERE account_id = ? AND status IN ('PENDING','EXECUTING') ORDER BY created_ms");
  st.bind_all(account);
  while (st.step())
    due.push_back({st.col_text(0), st.col_text(1), st.col_text(2), st.col_int(3), st.col_int(4), st.col_int(5) != 0});
  const int64_t t = now();
  for (auto& d : due) {
    if (d.status == "PENDING" && t >= d.created + opt_.review_ms) {
      store_.transaction([&] {
        if (d.approve) {
          auto up = store_.prepare(
              "UPDATE cm_refunds SET status = 'EXECUTING', review_comment = '审核通过，退款处理中' "
              "WHERE refund_no = ? AND status = 'PENDING'");
          up.bind_all(d.refund_no).run();
        } else {
          auto up = store_.prepare(
              "UPDATE cm_refunds SET status = 'FAILED', review_comment = '经核对，分析正文与数据选项一致', "
              "fail_reason = '不符合退款条件' WHERE refund_no = ? AND status = 'PENDING'");
          up.bind_all(d.refund_no).run();
          if (store_.changes() != 1) return;
          auto o = store_.prepare("UPDATE cm_orders SET status = 'PAID' WHERE order_no = ? AND status = 'REFUNDING'");
          o.bind_all(d.order_no).run();
        }
      });
      d.status = d.approve ? "EXECUTING" : "FAILED";
    }
    if (d.status == "EXECUTING" && t >= d.created + 2 * opt_.review_ms) {
      // Marking the application executed, the order refunded and the gold returned commit
      // together; the conditional update makes a second pass a no-op.
      store_.transaction([&] {
        auto up = store_.prepare(
            "UPDATE cm_refunds SET status = 'EXECUTED', refund_ms = ? WHERE refund_no = ? AND status = 'EXECUTING'");
        up.bind_all(t, d.refund_no).run();
        if (store_.changes() != 1) return;
        auto o = store_.prepare(
            "UPDATE cm_orders SET status = 'REFUNDED', refund_ms = ?, refund_cents = ? WHERE order_no = ?");
        o.bind_all(t, d.amount, d.order_no).run();
        auto ch = store_.prepare("SELECT channel, prediction_id FROM cm_orders WHERE order_no = ?");
        ch.bind_all(d.order_no);
        if (!ch.step()) return;
        std::string channel = ch.col_text(0), pid = ch.col_text(1);
        // Gold goes back to the wallet; a card payment goes back to the card (outside the demo).
        if (channel == "GOLD") {
          auto w = store_.prepare("UPDATE cm_wallets SET balance_cents = balance_cents + ? WHERE account_id = ?");
          w.bind_all(d.amount, account).run();
        }
        auto un = store_.prepare("DELETE FROM cm_unlocks WHERE account_id = ? AND prediction_id = ? AND order_no = ?");
        un.bind_all(account, pid, d.order_no).run();
      });
    }
  }
}

json Commerce::list_orders(int64_t account, const Request& q) {
  std::lock_guard lock(mu_);
  ensure_wallet(account);
  refresh_windows(account);
  advance_refunds(account);
  int64_t page = std::clamp<int64_t>(to_int(q.q("pageNum")).value_or(1), 1, 1000000);
  int64_t size = std::clamp<int64_t>(to_int(q.q("pageSize")).value_or(20), 1, 100);
  int64_t total = 0;
  {
    auto c = store_.prepare("SELECT COUNT(*) FROM cm_orders WHERE account_id = ?");
    c.bind_all(account);
    if (c.step()) total = c.col_int(0);
  }
  auto st = store_.prepare(
      "SELECT o.order_no, o.prediction_id, o.price_cents, o.channel, o.status, o.pay_us, o.refund_until_ms, "
      "o.refund_reason, o.refund_ms, o.refund_cents, p.match_id, p.home, p.home_i18n, p.away, p.away_i18n "
      "FROM cm_orders o LEFT JOIN cm_predictions p ON p.id = o.prediction_id WHERE o.account_id = ? "
      "ORDER BY o.pay_us DESC, o.order_no LIMIT ? OFFSET ?");
  st.bind_all(account, size, (page - 1) * size);
  json records = json::array();
  static const std::map<std::string, std::string> names = {
      {"PAID", "已支付"}, {"REFUNDING", "退款中"}, {"REFUNDED", "已退款"}};
  while (st.step()) {
    std::string status = st.col_text(4);
    auto nm = names.find(status);
    std::string home = st.col_text(12).empty() ? st.col_text(11) : st.col_text(12);
    std::string away = st.col_text(14).empty() ? st.col_text(13) : st.col_text(14);
    json o = {{"orderNo", st.col_text(0)},
              {"predictionId", st.col_text(1)},
              {"matchId", st.col_text(10)},
              {"title", "分析 · " + home + " vs " + away},
              {"priceCents", st.col_int(2)},
              {"channel", st.col_text(3)},
              {"status", status},
              {"statusName", nm == names.end() ? status : nm->second},
              {"payTime", service_time(st.col_int(5))}};
    if (!st.col_null(6) && status != "REFUNDED") {
      o["refundEligibleUntil"] = service_time(st.col_int(6) * 1000);
      o["refundEligibleReason"] = st.col_text(7);
    }
    if (!st.col_null(8)) {
      o["refundTime"] = service_time(st.col_int(8) * 1000);
      o["refundCents"] = st.col_int(9);
    }
    records.push_back(std::move(o));
  }
  return {{"records", records}, {"total", total}, {"pageNum", page}, {"pageSize", size}};
}

json Commerce::apply_refund(int64_t account, const std::string& order_no, const json& body) {
  std::lock_guard lock(mu_);
  refresh_windows(account);
  advance_refunds(account);
  auto st = store_.prepare(
      "SELECT account_id, price_cents, status, refund_until_ms, refund_reason FROM cm_orders WHERE order_no = ?");
  st.bind_all(order_no);
  if (!st.step()) fail_with(404, code::kOrderNotFound, "订单不存在");
  if (st.col_int(0) != account) fail_with(403, code::kNotYourOrder, "该订单不属于当前账号");
  const int64_t price = st.col_int(1);
  const std::string status = st.col_text(2);
  const bool has_window = !st.col_null(3);
  const int64_t until = has_window ? st.col_int(3) : 0;
  const std::string window_reason = st.col_text(4);
  {
    auto open = store_.prepare(
        "SELECT 1 FROM cm_refunds WHERE order_no = ? AND status IN ('PENDING','EXECUTING')");
    open.bind_all(order_no);
    if (open.step()) fail_with(409, code::kRefundOpen, "该订单已有未完结的退款申请");
  }
  if (status != "PAID" || !has_window) fail_with(409, code::kRefundStatus, "当前订单状态不允许申请退款");
  auto amount = body_cents(body, "refundAmountCents");
  if (!amount) fail_with(400, code::kRefundPartial, "缺少退款金额");
  if (*amount > price) fail_with(409, code::kRefundTooMuch, "退款金额超过订单原价");
  if (*amount != price) fail_with(409, code::kRefundPartial, "仅支持全额退款");
  if (now() >= until) fail_with(409, code::kRefundWindow, "REFUND_WINDOW_EXPIRED: 退款申请窗口已过");
  std::string reason = body_text(body, "reason");
  if (reason.empty()) reason = window_reason.empty() ? kDefaultRefundReason : window_reason;
  if (reason.size() > 500) reason.resize(500);
  // Called-off matches are refunded; claims that the text and the pick disagree are
  // reviewed against the analysis, which in the demo always agrees.
  bool approve = window_reason != kContentMismatch;
  std::string refund_no = new_number("RF");
  store_.transaction([&] {
    auto ins = store_.prepare(
        "INSERT INTO cm_refunds(refund_no, order_no, account_id, amount_cents, reason, status, approve, created_ms) "
        "VALUES(?,?,?,?,?,'PENDING',?,?)");
    ins.bind_all(refund_no, order_no, account, *amount, reason, approve ? 1 : 0, now()).run();
    auto o = store_.prepare("UPDATE cm_orders SET status = 'REFUNDING' WHERE order_no = ? AND status = 'PAID'");
    o.bind_all(order_no).run();
  });
  return {{"refundNo", refund_no}, {"orderNo", order_no}, {"status", "PENDING"}, {"refundAmountCents", *amount}};
}

json Commerce::refund_applications(int64_t account, const std::string& order_no) {
  std::lock_guard lock(mu_);
  {
    auto st = store_.prepare("SELECT account_id FROM cm_orders WHERE order_no = ?");
    st.bind_all(order_no);
    if (!st.step()) fail_with(404, code::kOrderNotFound, "订单不存在");
    if (st.col_int(0) != account) fail_with(403, code::kNotYourOrder, "该订单不属于当前账号");
  }
  advance_refunds(account);
  auto st = store_.prepare(
      "SELECT refund_no, status, amount_cents, reason, review_comment, fail_reason, created_ms, refund_ms "
      "FROM cm_refunds WHERE order_no = ? ORDER BY created_ms, refund_no");
  st.bind_all(order_no);
  json out = json::array();
  while (st.step()) {
    json a = {{"refundNo", st.col_text(0)},
              {"orderNo", order_no},
              {"status", st.col_text(1)},
              {"refundAmountCents", st.col_int(2)},
              {"reason", st.col_text(3)},
              {"createTime", service_time(st.col_int(6) * 1000)}};
    if (!st.col_null(4)) a["reviewComment"] = st.col_text(4);
    if (!st.col_null(5)) a["failReason"] = st.col_text(5);
    if (!st.col_null(7)) a["refundTime"] = service_time(st.col_int(7) * 1000);
    out.push_back(std::move(a));
  }
  return out;
}

void Commerce::force_match(const json& body) {
  std::lock_guard lock(mu_);
  std::string id = body_text(body, "id");
  if (id.empty() || id.size() > 64) fail_with(400, 400, "缺少比赛 id");
  if (body.contains("state") && !parse_state(body.value("state", ""))) fail_with(400, 400, "未知的比赛状态");
  json info = body;
  auto old = store_.prepare("SELECT info FROM cm_forced_matches WHERE match_id = ?");
  old.bind_all(id);
  if (old.step()) {  // later calls change only the fields they name
    json prev = json::parse(old.col_text(0), nullptr, false);
    if (prev.is_object()) {
      prev.update(body);
      info = prev;
    }
  }
  (void)match_from_json(id, info);  // a field of the wrong type is refused now, not on every later read
  auto st = store_.prepare("INSERT OR REPLACE INTO cm_forced_matches(match_id, info) VALUES(?, ?)");
  st.bind_all(id, info.dump()).run();
}

json Commerce::add_prediction(const json& body) {
  std::lock_guard lock(mu_);
  std::string match_id = body_text(body, "matchId");
  auto m = match(match_id);
  if (!m) fail_with(404, 404, "比赛不存在");
  // A match given analyses by hand gets no generated ones, so a fixture holds exactly these.
  auto mark = store_.prepare("INSERT OR IGNORE INTO cm_matches(match_id, generated_ms) VALUES(?, ?)");
  mark.bind_all(match_id, now()).run();
  Analysis a;
  a.match_id = match_id;
  a.id = "82" + std::to_string(randombytes_uniform(1000000000)) + std::to_string(randombytes_uniform(1000000000));
  a.author = std::clamp(int_field(body, "author", 1), 0, static_cast<int>(authors().size()) - 1);
  a.type = body.value("type", "OVER_UNDER");
  a.pick.market = body.value("market", "OU");
  a.pick.side = int_field(body, "side", 0);
  a.pick.line = body.value("line", 2.5);
  a.selection_label = body.value("selectionLabel", "大球");
  if (body.contains("handicapLine") && body["handicapLine"].is_string()) a.handicap_line = body["handicapLine"].get<std::string>();
  a.reason = body.value("reason", "【结论】测试分析正文。");
  if (body.contains("priceCents") && body["priceCents"].is_number_integer()) a.price_cents = body["priceCents"].get<int64_t>();
  if (body.contains("stock") && body["stock"].is_number_integer()) a.stock = body["stock"].get<int>();
  a.sold_base = int_field(body, "soldBase", 0);
  a.published_ms = now();
  a.fallback_outcome = "VOID";
  insert_prediction(a, *m, false);
  return {{"id", a.id}};
}

void Commerce::set_refund_window(const std::string& order_no, const json& body) {
  std::lock_guard lock(mu_);
  int64_t offset = int_field(body, "offsetMs", kRefundWindowMs);
  // Ten years either way is any window a test needs; beyond that now() + offset could overflow.
  constexpr int64_t kMaxOffset = int64_t{10} * 366 * 24 * 3600 * 1000;
  if (offset < -kMaxOffset || offset > kMaxOffset) fail_with(400, 400, "offsetMs out of range");
  std::string reason = body.value("reason", std::string(kDefaultRefundReason));
  auto st = store_.prepare("UPDATE cm_orders SET refund_until_ms = ?, refund_reason = ? WHERE order_no = ?");
  st.bind_all(now() + offset, reason, order_no).run();
  if (store_.changes() != 1) fail_with(404, code::kOrderNotFound, "订单不存在");
}

}  // namespace ds::commerce
