/*
 * Turns the state of one match into JSON replies and feed messages. The quote replies share one
 * path: markets_json walks the catalog's markets and books, a callback picks the snapshots to
 * show, and snap_json renders each of them with the help of odds_items_text. The history reply
 * walks the same grid by itself, because it needs one list ordered by time instead of a list per
 * market. The functions keep no state of their own and leave the match as it is, so they can be
 * called in any order.
 */
#include "views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "pricing.hpp"

namespace ds::world {

namespace {

json opt_text(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

}  // namespace

// Stoppage time is cut off at the end of its half: minute 47 of the first half shows as 45, minute
// 93 of the second as 90.
json elapsed_json(const MatchState& m) {
  switch (m.phase) {
    case Phase::First:
      return std::min(m.minute, 45);
    case Phase::Half:
      return 45;
    case Phase::Second:
      return std::min(m.minute, 90);
    case Phase::Finished:
      return 90;
    case Phase::Extra:
    case Phase::Break:
      return m.minute > 0 ? json(m.minute) : json(nullptr);
    default:
      return nullptr;
  }
}

namespace {

json status_short(const MatchState& m) {
  // A code stored with the match wins over the one derived from the phase. Without it, phases not
  // listed below, such as Extra or Cancelled, give null.
  if (!m.code.empty()) return m.code;
  switch (m.phase) {
    case Phase::NS:
      return "NS";
    case Phase::First:
      return "1H";
    case Phase::Half:
      return "HT";
    case Phase::Second:
      return "2H";
    case Phase::Finished:
      return "FT";
    case Phase::Postponed:
      return "PST";
    default:
      return nullptr;
  }
}

json status_reason(const MatchState& m) {
  if (!m.reason.empty()) return m.reason;
  if (m.phase == Phase::Unconfirmed) return "kickoff_unconfirmed";
  if (m.phase == Phase::Postponed) return "postponed";
  return nullptr;
}

std::string price_text(float p) {
  char b[16];
  std::snprintf(b, sizeof b, "%.2f", static_cast<double>(p));
  return b;
}

// Needs a catalog: markets_json returns early without one, and odds_history_json then loops zero
// times. An index past the end throws from at().
const MarketInfo& market_of(const MatchState& m, size_t mk) { return m.catalog->markets.at(mk); }

// The odds field is a string holding JSON text, since odds_items_text returns a dump, so a reader
// has to parse it a second time.
json snap_json(const MatchState& m, size_t book, size_t mk, const Snap& s) {
  const MarketInfo& mi = market_of(m, mk);
  json j = {{"bookmaker", m.catalog->books.at(book).name},
            {"odds", odds_items_text(mi, s)},
            {"capturedAt", iso_time(s.at, true)}};
  j["handicapLine"] = mi.outcomes == Outcomes::Fixed ? json(nullptr) : json(static_cast<double>(s.line));
  return j;
}

// Every market with its bookmakers' snapshots that `pick` chooses (it appends to the list).
template <class Pick>
json markets_json(const MatchState& m, bool all_bookmakers, bool main_only, Pick pick) {
  json markets = json::array();
  if (!m.catalog) return markets;
  for (size_t mk = 0; mk < m.catalog->markets.size(); ++mk) {
    if (main_only && !market_of(m, mk).main) continue;
    json list = json::array();
    for (size_t b = 0; b < m.catalog->books.size(); ++b) {
      if (m.catalog->books[b].extended && !all_bookmakers) continue;
      if (const Series* s = m.series(b, mk)) pick(b, mk, *s, list);
    }
    // A market for which pick appended nothing is left out, so callers can read an empty array as
    // "no quotes at all".
    if (!list.empty()) markets.push_back({{"market", market_of(m, mk).name}, {"bookmakers", std::move(list)}});
  }
  return markets;
}

}  // namespace

std::string iso_time(int64_t ms, bool micros) {
  // Rounds down before 1970 too: plain division would take -1 ms to second 0, while (-1 - 999) /
  // 1000 gives -1 and leaves a remainder of 999 ms.
  int64_t sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  std::time_t tt = static_cast<std::time_t>(sec);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s = buf;
  if (micros) {
    char f[16];
    // The first three digits are the milliseconds; the last three come from the second modulo 997
    // and measure nothing. From 1970 on the sum stays below a million: 1500 ms gives 500 * 1000 +
    // 1, so .500001.
    std::snprintf(f, sizeof f, ".%06d", static_cast<int>((ms - sec * 1000) * 1000 + (sec % 997)));
    s += f;
  }
  return s;
}

std::string score_text(const MatchState& m) {
  if (m.phase == Phase::NS || m.phase == Phase::Unconfirmed || m.phase == Phase::Postponed) return {};
  json j;
  j["fulltime"] = {{"home", m.gh}, {"away", m.ga}};
  // A negative hth means that no half-time score is recorded. The keys stay, with nulls, so the
  // text keeps its shape.
  if (m.hth >= 0)
    j["halftime"] = {{"home", m.hth}, {"away", m.hta}};
  else
    j["halftime"] = {{"home", nullptr}, {"away", nullptr}};
  return j.dump();
}

std::string odds_items_text(const MarketInfo& market, const Snap& s) {
  std::vector<std::string> values;
  switch (market.outcomes) {
    case Outcomes::Fixed:
      values = market.values;
      break;
    case Outcomes::Handicap:
      // Both labels come from the one stored line, which is the home side's; a line of -0.5 is
      // passed on as 0.5 for Away.
      values = {"Home " + line_text(s.line, true), "Away " + line_text(-s.line, true)};
      break;
    case Outcomes::Total:
      values = {"Over " + line_text(s.line, false), "Under " + line_text(s.line, false)};
      break;
  }
  json items = json::array();
  // Labels and prices pair up by index, so the label order above must match the order in s.price.
  // The shorter of the two ends the list.
  for (size_t i = 0; i < values.size() && i < s.n; ++i)
    items.push_back({{"value", values[i]}, {"odd", price_text(s.price[i])}});
  return items.dump();
}

const char* status_of(const MatchState& m) {
  switch (m.phase) {
    case Phase::NS:
      return "NS";
    case Phase::Unconfirmed:
      return "UNKNOWN";
    case Phase::First:
    case Phase::Second:
    case Phase::Extra:
      return "IN_PLAY";
    case Phase::Half:
    case Phase::Break:
      return "PAUSED";
    case Phase::Finished:
      return "FINISHED";
    case Phase::Postponed:
      return "POSTPONED";
    case Phase::Cancelled:
      return "CANCELLED";
  }
  return "UNKNOWN";
}

json match_json(const Source& src, const MatchState& m) {
  (void)src;
  // updatedAt is at least twelve hours before kickoff, so a match whose updated time is still 0
  // shows that moment and not 1970.
  return {
      {"id", m.id},
      {"status", status_of(m)},
      {"statusShort", status_short(m)},
      {"statusReason", status_reason(m)},
      {"elapsed", elapsed_json(m)},
      {"score", opt_text(score_text(m))},
      {"kickoffTime", iso_time(m.kickoff, false)},
      {"leagueId", m.league},
      {"leagueName", m.league_name},
      {"leagueNameI18n", opt_text(m.league_name_i18n)},
      {"homeTeamId", m.home},
      {"homeTeamName", m.home_name},
      {"homeTeamNameI18n", opt_text(m.home_name_i18n)},
      {"awayTeamId", m.away},
      {"awayTeamName", m.away_name},
      {"awayTeamNameI18n", opt_text(m.away_name_i18n)},
      {"jingcaiNumber", opt_text(m.jingcai)},
      {"beidanNumber", m.beidan ? json(m.beidan) : json(nullptr)},
      {"updatedAt", iso_time(std::max(m.updated, m.kickoff - 12 * 60 * kMinute), true)},
  };
}

// The current quotes. A settled market keeps its last prices but says it is closed: all of them
// once the match is over (or put off), the first-half ones from half-time.
json odds_json(const MatchState& m, bool all_bookmakers, bool main_only) {
  auto markets = markets_json(m, all_bookmakers, main_only, [&](size_t b, size_t mk, const Series& s, json& list) {
    // A book that has both kinds of quote gets two entries, the pre-match one first.
    if (s.has_pre) list.push_back(snap_json(m, b, mk, s.pre));
    if (s.has_live) list.push_back(snap_json(m, b, mk, s.live));
  });
  const bool closed = m.over() || m.phase == Phase::Postponed;
  // The half-time score counts as well as the phase, so a Break after it also closes the
  // first-half markets. In Second, a first-half market is closed while the others stay open.
  const bool half_over =
      m.hth >= 0 || m.phase == Phase::Half || m.phase == Phase::Second || m.phase == Phase::Extra || closed;
  for (auto& mk : markets) {
    bool first_half = false;
    // The reply holds just the market's name, so the flag is looked up by name. Names must be
    // unique in the catalog: with duplicates the last one would win.
    for (const auto& mi : m.catalog->markets)
      if (mi.name == mk["market"]) first_half = mi.first_half;
    mk["closed"] = closed || (first_half && half_over);
  }
  return {{"matchId", m.id}, {"inPlay", m.live()}, {"closed", closed}, {"markets", std::move(markets)}};
}

json opening_snapshot_json(const MatchState& m) {
  // The flags let in extended books and side markets, which odds_json shows on request.
  auto markets = markets_json(m, true, false, [&](size_t b, size_t mk, const Series& s, json& list) {
    if (s.has_open) list.push_back(snap_json(m, b, mk, s.open));
  });
  return {{"matchId", m.id}, {"markets", std::move(markets)}};
}

json ht_snapshot_json(const MatchState& m) {
  json markets = json::array();
  json reason = nullptr;
  // Three cases follow: the break is on, it has passed (a half-time score exists), or neither, and
  // then there is no break to show and the reason says why.
  const bool now_paused = m.phase == Phase::Half;
  const bool passed = m.hth >= 0 && !now_paused;
  if (!now_paused && !passed) {
    reason = m.phase == Phase::Postponed ? "no_paused_record" : "not_paused_yet";
  } else {
    markets = markets_json(m, true, false, [&](size_t b, size_t mk, const Series& s, json& list) {
      const Snap* snap = nullptr;
      const char* source = nullptr;
      // During the break the newest quote wins over the one kept at the whistle, because books may
      // have moved since. Afterwards just the kept one will do, as the latest would be a
      // second-half price.
      if (now_paused && s.latest()) {
        snap = s.latest();
        source = "current_snapshot";
      } else if (s.has_ht) {
        snap = &s.ht;
        source = "pre_ht_last_tick";
      }
      if (!snap) return;
      json j = snap_json(m, b, mk, *snap);
      j["htSource"] = source;
      list.push_back(std::move(j));
    });
    // With this the reason is null exactly when the reply has markets.
    if (markets.empty()) reason = passed ? "paused_passed" : "no_paused_record";
  }
  return {{"matchId", m.id}, {"reason", reason}, {"markets", std::move(markets)}};
}

json odds_history_json(const MatchState& m, int limit, bool main_only) {
  // The limit counts points per book and market, not per reply: with a limit of 50, three books
  // with 100 points each in one market give 150 rows.
  limit = std::clamp(limit, 1, 400);
  std::vector<std::pair<int64_t, json>> rows;
  const size_t nb = m.catalog ? m.catalog->books.size() : 0;
  const size_t nm = m.catalog ? m.catalog->markets.size() : 0;
  for (size_t b = 0; b < nb; ++b)
    for (size_t mk = 0; mk < nm; ++mk) {
      const bool main = market_of(m, mk).main;
      const Series* s = m.series(b, mk);
      if ((main_only && !main) || !s) continue;
      // A copy, because the lines below may append to it and the match must not change.
      std::vector<Snap> hist = s->history;
      if (!main) {  // other markets keep no history: first and last capture
        if (s->has_open) hist.push_back(s->open);
        // The latest capture is skipped when it has the opening's time, otherwise a series with a
        // single quote would show it twice.
        if (const Snap* l = s->latest(); l && (!s->has_open || l->at != s->open.at)) hist.push_back(*l);
      }
      // Drops the oldest points: 120 of them with a limit of 50 start at index 70.
      size_t from = hist.size() > static_cast<size_t>(limit) ? hist.size() - static_cast<size_t>(limit) : 0;
      for (size_t i = from; i < hist.size(); ++i) {
        json j = snap_json(m, b, mk, hist[i]);
        j["market"] = market_of(m, mk).name;
        rows.emplace_back(hist[i].at, std::move(j));
      }
    }
  // Stable, so points with equal times keep the order of the loops above, by book and then by
  // market.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  json points = json::array();
  for (auto& [t, j] : rows) points.push_back(std::move(j));
  // Read before points is moved into the reply, since a moved-from array no longer has its size.
  size_t n = points.size();
  return {{"matchId", m.id}, {"limit", limit}, {"mainOnly", main_only}, {"total", n}, {"points", std::move(points)}};
}

json live_message(const Source& src, const MatchState& m) {
  json data = {{"matchId", m.id},
               {"status", status_of(m)},
               {"statusShort", status_short(m)},
               {"elapsed", elapsed_json(m)},
               {"score", opt_text(score_text(m))},
               {"capturedAt", iso_time(std::max(m.updated, src.now()), true)}};
  return {{"matchId", m.id}, {"channel", "live"}, {"data", std::move(data)}};
}

// The book and market numbers are catalog indices. A negative one turns into a huge size_t, which
// at() rejects with an exception.
json odds_message(const MatchState& m, int book, int market, const Snap& s) {
  json data = snap_json(m, static_cast<size_t>(book), static_cast<size_t>(market), s);
  data["matchId"] = m.id;
  data["market"] = market_of(m, static_cast<size_t>(market)).name;
  return {{"matchId", m.id}, {"channel", "odds"}, {"data", std::move(data)}};
}

json source_json(const SourceInfo& i) {
  json quota = nullptr;
  if (i.quota) quota = {{"limit", i.quota->limit}, {"remaining", i.quota->remaining}};
  return {{"kind", i.kind},
          {"name", i.name},
          {"attribution", opt_text(i.attribution)},
          {"updatedAt", i.updated_at ? json(iso_time(i.updated_at, false)) : json(nullptr)},
          {"quota", std::move(quota)},
          {"problem", opt_text(i.problem)}};
}

}  // namespace ds::world
