// Analyses: the catalogue of a match, what a caller sees of one, and granting access;
// the facts of matches as commerce keeps them.
#include "commerce/internal.hpp"

#include <sodium.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace ds::commerce {

// Formats UTC time from microseconds since the epoch; callers that hold milliseconds multiply by
// 1000 first, as record() does.
std::string service_time(int64_t micros) {
  int64_t secs = micros / 1000000;
  int64_t frac = micros % 1000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Borrowing
  // one second keeps the fraction in 0..999999: -1 becomes second -1 with fraction 999999, printed
  // as 1969-12-31T23:59:59.999999.
  if (frac < 0) frac += 1000000, secs -= 1;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}


Commerce::Commerce(Store& store, Options opt, Lookup lookup, std::function<int64_t()> now_ms)
    : store_(store), opt_(std::move(opt)), lookup_(std::move(lookup)), now_ms_(std::move(now_ms)) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and several instances can be built. new_number() needs this to have run.
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
}

// An injected clock replaces the system clock wherever this class asks for the time; both count
// milliseconds since the epoch.
int64_t Commerce::now() const {
  if (now_ms_) return now_ms_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Twelve random bytes give 96 bits, written as 24 uppercase hex digits after the prefix; byte 0x3F
// adds "3F". A checkout number is all that is needed to open and pay it, so the digits must stay
// unpredictable and not become a counter.
std::string Commerce::new_number(const char* prefix) {
  unsigned char raw[12];
  randombytes_buf(raw, sizeof raw);
  std::string out = prefix;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : raw) out += hex[c >> 4], out += hex[c & 15];
  return out;
}

// Asks three sources in order of precedence: facts forced by a test, the live world, then the
// facts kept by keep_result(). A forced match therefore hides the world's version for as long as
// its row exists.
std::optional<MatchInfo> Commerce::match(const std::string& id) {
  auto st = store_.prepare("SELECT info FROM cm_forced_matches WHERE match_id = ?");
  st.bind_all(id);
  if (st.step()) {
    // With exceptions switched off, unreadable text yields a non-object and the search goes on to
    // the next source. An object with a field of the wrong type ends the search with no match
    // instead.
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

// Matches without analyses are skipped, so the table grows only with matches that a stored
// analysis can still ask about. A repeated call replaces the earlier facts.
void Commerce::keep_result(const MatchInfo& m) {
  auto used = store_.prepare("SELECT 1 FROM cm_predictions WHERE match_id = ? LIMIT 1");
  used.bind_all(m.id);
  if (!used.step()) return;
  auto st = store_.prepare("INSERT OR REPLACE INTO cm_results(match_id, info) VALUES(?, ?)");
  st.bind_all(m.id, match_to_json(m).dump()).run();
}

// Copies the team and league names and the kick-off into the row, so an analysis can still be
// shown once its match is gone. The sold count, state and outcome are not written here and start
// at their column defaults. With ignore_existing, a row that breaks a uniqueness rule is skipped
// instead of raising an error.
void Commerce::insert_prediction(const Analysis& a, const MatchInfo& m, bool ignore_existing) {
  auto ins = store_.prepare(std::string(ignore_existing ? "INSERT OR IGNORE" : "INSERT") +
                            " INTO cm_predictions(id, match_id, author, type, selection, line, reason, price_cents, "
                            "stock, sold_base, published_ms, pick, fallback, home, home_i18n, away, away_i18n, league, "
                            "league_i18n, kickoff_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // Fills placeholders 1 to 5; the rest are bound by number because 6, 8 and 9 may be NULL. Those
  // numbers follow the column list above, so a column added in the middle shifts every later one.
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
  if (!opt_.generate) return;
  {
    auto st = store_.prepare("SELECT 1 FROM cm_matches WHERE match_id = ?");
    st.bind_all(match_id);
    if (st.step()) return;
  }
  auto m = match(match_id);
  // An unknown match gets no mark, so a later request tries again once the match is known.
  if (!m) return;
  auto list = generate(*m);
  store_.transaction([&] {
    auto mark = store_.prepare("INSERT OR IGNORE INTO cm_matches(match_id, generated_ms) VALUES(?, ?)");
    mark.bind_all(match_id, now()).run();
    // No change means the mark was already there, so only the call that sets the mark inserts
    // analyses. Mark and analyses share one transaction, and a match that generates none is still
    // marked and not tried again.
    if (store_.changes() == 0) return;
    for (const auto& a : list) insert_prediction(a, *m, true);
  });
}

// Reading also brings the row up to date: the match state and outcome are refreshed here and
// written back, so no separate job has to settle analyses. Result columns count from 0, while
// bound parameters count from 1.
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
    // An outcome is settled once: when one is stored, a later change of the score does not alter
    // it. If the result does not decide the pick, the fallback is used.
    if (finished_state(m->state) && outcome.empty()) {
      outcome = settle(parse_pick(r.pick), *m);
      if (outcome.empty()) outcome = r.fallback;
    }
    // Writes only on a difference, so repeated reads of an unchanged match cause no database
    // writes.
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

json Commerce::record(const Row& r, std::optional<int64_t> account, bool detail) {
  // The modulo keeps a stored author index inside the list even if the list has become shorter
  // since the row was written.
  const Author& a = authors().at(static_cast<size_t>(r.author) % authors().size());
  // Without an account nothing counts as unlocked, so the caller gets the public fields only.
  bool open = account && unlocked(*account, r.id);
  bool closed = r.closed;
  // Owning the analysis outranks closed sales in accessState: a buyer still sees UNLOCKED after
  // kick-off, while others see SALES_CLOSED, also when it is merely sold out.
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
  // An absent priceCents means the price is being refreshed, which differs from 0, a free
  // analysis. An absent remainingStock likewise means unlimited.
  if (r.price) j["priceCents"] = *r.price;
  // The base count uses up stock too: stock 50, base 30 and 5 sold leave 15. A base above the
  // stock shows 0, not a negative number.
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
          // Text such as "2.5" becomes the number 2.5; text that does not start with a number is
          // passed on unchanged.
          j["handicapLine"] = std::stod(*r.line);
        } catch (const std::exception&) {
          j["handicapLine"] = *r.line;
        }
      }
    }
    // The list leaves the written text out even for a buyer; only single-analysis answers carry
    // it.
    if (detail) j["reason"] = r.reason;
  }
  return j;
}

json Commerce::list_predictions(std::optional<int64_t> account, const Request& q) {
  std::string match_id = q.q("matchId");
  // The upper bounds keep the page arithmetic small: at most 1000000 * 100, far from overflow.
  int64_t page = std::clamp<int64_t>(to_int(q.q("pageNum")).value_or(1), 1, 1000000);
  int64_t size = std::clamp<int64_t>(to_int(q.q("pageSize")).value_or(20), 1, 100);
  std::string sort = q.q("sort", "LATEST");
  if (sort != "HOT") sort = "LATEST";
  bool only_on_sale = q.q("onlyOnSale") == "true";

  // Ids are collected before any row is loaded, because load() may update the same table that the
  // query is reading.
  std::vector<std::string> ids;
  if (!match_id.empty()) {
    ensure_generated(match_id);
    auto st = store_.prepare("SELECT id FROM cm_predictions WHERE match_id = ?");
    st.bind_all(match_id);
    while (st.step()) ids.push_back(st.col_text(0));
  } else {
    // Without a match only the newest 500 are considered, so the total stops at 500 and HOT ranks
    // within those.
    auto st = store_.prepare("SELECT id FROM cm_predictions ORDER BY published_ms DESC LIMIT 500");
    while (st.step()) ids.push_back(st.col_text(0));
  }
  std::vector<Row> rows;
  for (const auto& id : ids)
    if (auto r = load(id)) {
      // Filtering comes before paging, so the total and the page borders count only what is on
      // sale.
      if (only_on_sale && (r->closed || sold_out(r->sold_base, r->sold, r->stock))) continue;
      rows.push_back(std::move(*r));
    }
  // The id breaks the last tie, so equal rows keep their order between requests and do not jump
  // from page to page.
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (sort == "HOT" && a.sold_base + a.sold != b.sold_base + b.sold) return a.sold_base + a.sold > b.sold_base + b.sold;
    if (a.published_ms != b.published_ms) return a.published_ms > b.published_ms;
    return a.id < b.id;
  });
  json records = json::array();
  int64_t total = static_cast<int64_t>(rows.size());
  // Page 2 of size 20 covers indexes 20 to 39; a page past the end is empty, not an error.
  for (int64_t i = (page - 1) * size; i < total && i < page * size; ++i)
    records.push_back(record(rows[static_cast<size_t>(i)], account, false));
  return {{"records", records}, {"total", total}, {"pageNum", page}, {"pageSize", size}};
}

json Commerce::get_prediction(std::optional<int64_t> account, const std::string& id) {
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  return record(*r, account, true);
}

void Commerce::require_on_sale(const Row& r, int sold_out_code) {
  // A closed match is reported ahead of an exhausted stock. The sold-out code is the caller's
  // choice.
  if (r.closed) fail_with(409, code::kSalesClosed, "该分析已停售（比赛已开始）");
  if (sold_out(r.sold_base, r.sold, r.stock)) fail_with(409, sold_out_code, "该分析已售罄");
}

// Takes one unit of stock and records the unlock. Call it inside a transaction, as unlock_free()
// does, so that a failure in the second step does not leave a sale counted without access.
void Commerce::grant(int64_t account, const std::string& id, const std::string& via, const std::string& order_no) {
  auto sold = store_.prepare(
      "UPDATE cm_predictions SET sold = sold + 1 WHERE id = ? AND (stock IS NULL OR sold_base + sold < stock)");
  sold.bind_all(id).run();
  // The condition in the update is the deciding stock check, whatever was read earlier: stock 10
  // with base 8 and 2 sold fails 10 < 10, changes no row and is refused. An unknown id ends here
  // too.
  if (store_.changes() != 1) fail_with(409, code::kSoldOut, "该分析已售罄");
  auto u = store_.prepare(
      "INSERT INTO cm_unlocks(account_id, prediction_id, via, order_no, created_ms) VALUES(?,?,?,?,?)");
  u.bind_all(account, id, via);
  // An unlock without an order, such as a free one, stores NULL for the order number.
  if (order_no.empty()) u.bind_null(4); else u.bind(4, order_no);
  u.bind(5, now()).run();
}

json Commerce::unlock_free(int64_t account, const std::string& id) {
  ensure_wallet(account);
  auto r = load(id);
  if (!r) fail_with(404, code::kNotFound, "分析不存在");
  if (unlocked(account, id)) fail_with(409, code::kAlreadyUnlocked, "已解锁");
  // A price still being refreshed is refused like a paid one; only an explicit 0 is free.
  if (!r->price || *r->price != 0) fail_with(409, code::kPaidContent, "该分析为付费内容");
  require_on_sale(*r, code::kSoldOut);
  store_.transaction([&] { grant(account, id, "FREE", ""); });
  // Loaded again because the row read earlier lacks the sale just counted.
  return record(*load(id), account, true);
}

}  // namespace ds::commerce
