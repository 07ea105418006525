/*
 * Translates the provider's loosely typed JSON into match state, past matches, goal bands and
 * price captures. Small readers (at, text_of, int_of, number_of) turn missing or oddly typed
 * members into null, empty or nullopt, so the mappers can chain lookups without checking each
 * level. Order matters for a match: apply_fixture must first set the team ids and names, because
 * side_of compares against them for events, statistics and lineups, and apply_statistics counts
 * substitutions from the events already stored. Odds go through Priced lists or marked live values
 * to Snap records, whose prices follow the order of the outcomes asked for.
 */
#include "mapping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

#include "status_table.hpp"

namespace ds::upstream {

using world::Event;
using world::MatchState;
using world::Snap;

namespace {

// at() hands out references to this one null, so it has to outlive every lookup. Looping over it
// runs zero times, which is why the mappers iterate over at(...) without a check.
const json kNull;

const json& at(const json& j, const char* key) {
  // A non-object gives null too, so nested calls such as at(at(item, "league"), "season") fall
  // through to null at whichever level is missing.
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

std::string text_of(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  // Integers become digits; null, booleans, fractions and containers give an empty text, which
  // callers treat as absent.
  if (j.is_number_integer()) return std::to_string(j.get<int64_t>());
  return {};
}

std::optional<int64_t> int_of(const json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  // Fractions are cut toward zero, so 7.9 gives 7.
  if (j.is_number_float()) return static_cast<int64_t>(j.get<double>());
  if (j.is_string()) {
    try {
      size_t used = 0;
      std::string s = j.get<std::string>();
      int64_t v = std::stoll(s, &used);
      // Trailing characters disqualify a text: "45" is read, "45+2" stops after two characters and
      // gives nullopt.
      if (used == s.size()) return v;
    } catch (...) {
    }
  }
  return std::nullopt;
}

// Numbers arrive as numbers, as texts ("0.41"), as percentages ("58%") or as null.
std::optional<double> number_of(const json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  std::string s = j.get<std::string>();
  // Only the sign is dropped, with no scaling: "58%" becomes 58, not 0.58.
  if (!s.empty() && s.back() == '%') s.pop_back();
  try {
    size_t used = 0;
    double v = std::stod(s, &used);
    // stod also accepts "nan" and "inf"; the finite test keeps them out of prices and statistics.
    if (used == s.size() && std::isfinite(v)) return v;
  } catch (...) {
  }
  return std::nullopt;
}

// Prefers a positive timestamp in seconds, then an ISO text. When neither can be read it returns 0
// and leaves `out` alone, so the caller's earlier value survives.
int time_of(const json& item, const char* ts_key, const char* iso_key, int64_t& out) {
  if (auto ts = int_of(at(item, ts_key)); ts && *ts > 0) {
    out = *ts * 1000;
    return 1;
  }
  if (auto iso = parse_time(text_of(at(item, iso_key)))) {
    out = *iso;
    return 1;
  }
  return 0;
}

int side_of(const MatchState& m, const json& team) {
  // Returns 0 for home, 1 for away and -1 for neither. Ids are tried first, names only when no id
  // matches; an empty name matches nothing, or two nameless teams would look alike.
  auto id = int_of(at(team, "id"));
  if (id && *id == m.home) return 0;
  if (id && *id == m.away) return 1;
  std::string name = text_of(at(team, "name"));
  if (!name.empty() && name == m.home_name) return 0;
  if (!name.empty() && name == m.away_name) return 1;
  return -1;
}

// "Home -0.25" → -0.25, "Over 2.5" → 2.5; nullopt without a line.
std::optional<double> line_in(const std::string& value) {
  auto sp = value.find(' ');
  if (sp == std::string::npos) return std::nullopt;
  // Passing the rest back through number_of applies the same strict reading, so "Over 2.5 goals"
  // has no line.
  return number_of(json(value.substr(sp + 1)));
}

Snap snap_of(int64_t when, double line, std::initializer_list<double> prices) {
  Snap s;
  s.at = when;
  s.line = static_cast<float>(line);
  // n is both the write position and the final count. There is no bound check here, so callers
  // must keep the list within what Snap::price holds.
  for (double p : prices) s.price[s.n++] = static_cast<float>(p);
  return s;
}

// One outcome label with its decimal odds, already parsed and above 1.0.
struct Priced {
  std::string value;
  double odd;
};

std::vector<Priced> priced_values(const json& bet) {
  std::vector<Priced> out;
  for (const auto& v : at(bet, "values")) {
    auto odd = number_of(at(v, "odd"));
    // Decimal odds of 1.0 or less pay no profit, so such an entry is treated as no price at all.
    if (odd && *odd > 1.0) out.push_back({text_of(at(v, "value")), *odd});
  }
  return out;
}

// All or nothing: one missing outcome drops the whole market, since a consumer reads prices by
// position. The order of `names`, not that of the reply, decides which price lands where.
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
  std::optional<Snap> best;
  // Starting at infinity lets the first matching pair in whatever its gap.
  double best_gap = std::numeric_limits<double>::infinity();
  for (const auto& x : values) {
    // The space is part of the prefix, so a label that merely begins with the same letters is not
    // taken for this outcome.
    if (x.value.rfind(std::string(a) + " ", 0) != 0) continue;
    auto lx = line_in(x.value);
    if (!lx || (only && std::fabs(*lx - *only) > 1e-9)) continue;
    for (const auto& y : values) {
      if (y.value.rfind(std::string(b) + " ", 0) != 0) continue;
      auto ly = line_in(y.value);
      // In a handicap the two sides carry opposite signs: "Home -0.25" belongs with "Away +0.25",
      // whose line is negated to -0.25 before comparing. Totals compare directly, "Over 2.5" with
      // "Under 2.5". The tolerance absorbs floating-point noise.
      if (!ly || std::fabs((mirrored ? -*ly : *ly) - *lx) > 1e-9) continue;
      double gap = std::fabs(x.odd - y.odd);
      // Prices 1.90 and 1.95 (gap 0.05) beat 1.70 and 2.15 (gap 0.45). On equal gaps the earlier
      // pair stays.
      if (gap < best_gap) {
        best_gap = gap;
        best = snap_of(when, *lx, {x.odd, y.odd});
      }
    }
  }
  return best;
}

// Returns a string literal, or nullptr for an event to leave out. Matching is on lower-case text,
// so the provider's capitals do not matter.
const char* event_type(const std::string& type, const std::string& detail) {
  std::string t = type, d = detail;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::tolower(c); });
  if (t == "goal") {
    if (d == "own goal") return "OWN_GOAL";
    // Only the missed kick is a PENALTY; a converted one falls through to GOAL.
    if (d == "missed penalty") return "PENALTY";
    return "GOAL";  // normal goal, penalty scored
  }
  if (t == "card") {
    // A second yellow sends the player off as a red does.
    if (d.find("red") != std::string::npos || d.find("second yellow") != std::string::npos) return "RED_CARD";
    // Must follow the red test, because "second yellow card" contains "yellow" as well.
    if (d.find("yellow") != std::string::npos) return "YELLOW_CARD";
    return nullptr;
  }
  if (t == "subst") return "SUBSTITUTION";
  if (t == "var" && d.find("goal") != std::string::npos &&
      (d.find("cancel") != std::string::npos || d.find("disallow") != std::string::npos))
    return "VAR";  // a goal taken back
  return nullptr;
}

}  // namespace

std::optional<int64_t> parse_time(const std::string& iso) {
  std::tm tm{};
  int off_h = 0, off_m = 0;
  char sign = '+';
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  // The search starts at 19, the length of "2019-12-26T17:30:00", so the hyphens in the date are
  // not taken for a zone sign. Without any zone the time counts as UTC.
  auto tz = iso.find_first_of("+-Z", 19);
  if (tz != std::string::npos && iso[tz] != 'Z') {
    sign = iso[tz];
    if (std::sscanf(iso.c_str() + tz + 1, "%2d:%2d", &off_h, &off_m) != 2) return std::nullopt;
  }
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; mktime would apply the machine's own zone.
  int64_t t = static_cast<int64_t>(timegm(&tm));
  int64_t off = (off_h * 60 + off_m) * 60;
  // A zone ahead of UTC is subtracted: 19:30:00+02:00 loses 7200 seconds and becomes 17:30 UTC. A
  // negative zone is added.
  return (sign == '-' ? t + off : t - off) * 1000;
}

int season_of(const json& item) { return static_cast<int>(int_of(at(at(item, "league"), "season")).value_or(0)); }

bool apply_fixture(MatchState& m, const json& item, int64_t now_ms) {
  const json& f = at(item, "fixture");
  const json& teams = at(item, "teams");
  auto id = int_of(at(f, "id"));
  auto home = int_of(at(at(teams, "home"), "id"));
  auto away = int_of(at(at(teams, "away"), "id"));
  // Checked before the first write, so a rejected item leaves `m` exactly as it was.
  if (!id || !home || !away) return false;
  m.id = std::to_string(*id);
  const json& league = at(item, "league");
  if (auto l = int_of(at(league, "id"))) m.league = static_cast<int>(*l);
  // A missing league name keeps the one already known.
  if (auto n = text_of(at(league, "name")); !n.empty()) m.league_name = m.league_name_i18n = n;
  m.home = static_cast<int>(*home);
  m.away = static_cast<int>(*away);
  // The provider has the clubs' names in one language: shown as they come.
  m.home_name = m.home_name_i18n = text_of(at(at(teams, "home"), "name"));
  m.away_name = m.away_name_i18n = text_of(at(at(teams, "away"), "name"));
  // The result is ignored on purpose of the fallback: an unreadable time leaves the previous
  // kickoff in place.
  time_of(f, "timestamp", "date", m.kickoff);
  int64_t first = 0;
  // The real start of the first period when given, otherwise the scheduled kickoff; this needs
  // m.kickoff set just above.
  m.start = time_of(at(f, "periods"), "first", "first", first) ? first : m.kickoff;

  const json& st = at(f, "status");
  std::string code = text_of(at(st, "short"));
  ServiceStatus s = map_status(code);
  m.phase = s.phase;
  auto elapsed = int_of(at(st, "elapsed"));
  auto extra = int_of(at(st, "extra"));
  // Added time is folded in: elapsed 45 with extra 2 gives 47. Without elapsed the minute is 0,
  // even if extra is present.
  m.minute = elapsed ? static_cast<int>(*elapsed + (extra ? *extra : 0)) : 0;
  // This code does not say which half is on, so the minute decides and overrides the table: up to
  // 45 is First, anything later or a missing minute is Second. The half-time rule below relies on
  // this corrected phase.
  if (code == "LIVE") m.phase = elapsed && *elapsed <= 45 ? world::Phase::First : world::Phase::Second;
  bool own_code = m.phase == world::Phase::Extra || m.phase == world::Phase::Break ||
                  m.phase == world::Phase::Cancelled || code == "AET" || code == "PEN" || code == "AWD" ||
                  code == "WO" || code == "LIVE";
  // For other codes the text is cleared, so one from an earlier update does not linger.
  m.code = own_code ? code : std::string();
  m.reason = s.reason ? s.reason : "";

  const json& goals = at(item, "goals");
  // Null goals become 0.
  m.gh = static_cast<int>(int_of(at(goals, "home")).value_or(0));
  m.ga = static_cast<int>(int_of(at(goals, "away")).value_or(0));
  // The provider fills the half-time score while the first half is played: it is one only after.
  const json& ht = at(at(item, "score"), "halftime");
  auto hh = int_of(at(ht, "home")), ha = int_of(at(ht, "away"));
  bool past_first = m.phase != world::Phase::NS && m.phase != world::Phase::Unconfirmed &&
                    m.phase != world::Phase::First && m.phase != world::Phase::Postponed;
  if (past_first && hh && ha) {
    m.hth = static_cast<int>(*hh);
    m.hta = static_cast<int>(*ha);
  } else {
    // -1 marks an unknown half-time score, since 0 is a real one. Both halves of the pair are set
    // together.
    m.hth = m.hta = -1;
  }
  // Without an events array the stored events stay. map_events reads the old m.events to carry
  // over ids, and the assignment replaces them only after it has returned.
  if (item.contains("events") && item["events"].is_array()) m.events = map_events(item["events"], m, now_ms);
  return true;
}

std::vector<Event> map_events(const json& events, const MatchState& m, int64_t now_ms) {
  std::vector<Event> out;
  int64_t base = 0;
  try {
    // Ids are spread by match: match "1234" numbers its events from 1234001. An id that is not a
    // number leaves the base at 0.
    base = std::stoll(m.id) * 1000;
  } catch (...) {
  }
  int64_t next_id = base;
  // New ids start above the largest one still stored, so they cannot clash with an event that is
  // kept.
  for (const auto& e : m.events) next_id = std::max(next_id, e.id);
  // Each stored event can be claimed once. Without this, two identical entries in one reply would
  // both take the same id.
  std::vector<bool> reused(m.events.size(), false);
  for (const auto& e : events) {
    const char* type = event_type(text_of(at(e, "type")), text_of(at(e, "detail")));
    if (!type) continue;
    Event ev{};
    ev.type = type;
    ev.minute = static_cast<int>(int_of(at(at(e, "time"), "elapsed")).value_or(0));
    ev.extra = static_cast<int>(int_of(at(at(e, "time"), "extra")).value_or(0));
    ev.side = side_of(m, at(e, "team"));
    // An event that fits neither team has no side to show and is dropped.
    if (ev.side < 0) continue;
    ev.player = text_of(at(at(e, "player"), "name"));
    ev.detail = text_of(at(e, "detail"));
    // The same event as before keeps its id and the time it was first seen.
    ev.id = 0;
    for (size_t i = 0; i < m.events.size(); ++i) {
      const Event& p = m.events[i];
      // All six fields have to agree, so an entry whose player or minute was corrected counts as
      // new, with a fresh id and time.
      if (!reused[i] && p.type == ev.type && p.minute == ev.minute && p.extra == ev.extra && p.side == ev.side &&
          p.player == ev.player && p.detail == ev.detail) {
        reused[i] = true;
        ev.id = p.id;
        ev.at = p.at;
        break;
      }
    }
    // 0 is the mark for "no stored event matched", so it must not serve as a real id.
    if (!ev.id) {
      ev.id = ++next_id;
      ev.at = now_ms;
    }
    out.push_back(std::move(ev));
  }
  return out;
}

bool apply_statistics(MatchState& m, const json& response) {
  bool any = false;
  // Figures are gathered in a local copy and reach `m` only when at least one known row was found;
  // a reply without figures leaves the earlier statistics intact.
  std::array<world::SideStats, 2> st{};
  // Expected goals where given; attacks and dangerous attacks the provider never gives.
  for (auto& s : st) {
    // NaN and -1 stand for "not given", to keep them apart from a true zero.
    s.xg = std::numeric_limits<double>::quiet_NaN();
    s.attacks = s.dangerous = -1;
  }
  for (const auto& team : response) {
    int side = side_of(m, at(team, "team"));
    if (side < 0) continue;
    auto& s = st[static_cast<size_t>(side)];
    for (const auto& row : at(team, "statistics")) {
      std::string type = text_of(at(row, "type"));
      auto v = number_of(at(row, "value"));
      // A null count means none happened and becomes 0. Expected goals differ: without a value
      // that row is skipped and the NaN stays.
      int n = v ? static_cast<int>(std::lround(*v)) : 0;
      if (type == "Total Shots")
        s.shots = n;
      else if (type == "Shots on Goal")
        s.on_target = n;
      else if (type == "Corner Kicks")
        s.corners = n;
      else if (type == "Yellow Cards")
        s.yellow = n;
      else if (type == "Red Cards")
        s.red = n;
      else if (type == "Fouls")
        s.fouls = n;
      else if (type == "Offsides")
        s.offsides = n;
      else if (type == "Ball Possession")
        s.poss = v.value_or(0);
      else if (type == "expected_goals" && v)
        s.xg = *v;
      else
        continue;
      // Unknown row types have already jumped to the next row, so they alone do not make a reply
      // count as statistics.
      any = true;
    }
  }
  if (!any) return false;
  // Substitutions are counted from the events the provider lists.
  for (const auto& e : m.events)
    if (e.type == "SUBSTITUTION" && (e.side == 0 || e.side == 1)) ++st[static_cast<size_t>(e.side)].subs;
  // Replaces both sides at once, so a team absent from the reply falls back to the defaults set
  // above.
  m.st = st;
  m.stats_known = true;
  return true;
}

world::Lineups map_lineups(const json& response, const MatchState& m) {
  world::Lineups out;
  for (const auto& team : response) {
    int side = side_of(m, at(team, "team"));
    if (side < 0) continue;
    auto& l = out.side[static_cast<size_t>(side)];
    // Ids and names come from the match, not from the reply, to agree with the rest of the state.
    l.team = side == 0 ? m.home : m.away;
    l.team_name = side == 0 ? m.home_name_i18n : m.away_name_i18n;
    l.formation = text_of(at(team, "formation"));
    l.coach = text_of(at(at(team, "coach"), "name"));
    auto players = [](const json& list) {
      std::vector<world::LineupPlayer> ps;
      // A missing list reads as null and gives no players; a missing shirt number becomes 0.
      for (const auto& row : list) {
        const json& p = at(row, "player");
        ps.push_back(
            {text_of(at(p, "pos")), static_cast<int>(int_of(at(p, "number")).value_or(0)), text_of(at(p, "name"))});
      }
      return ps;
    };
    l.start = players(at(team, "startXI"));
    l.subs = players(at(team, "substitutes"));
    // One side's starting players are enough; a formation or coach alone is not.
    if (!l.start.empty()) out.announced = true;
  }
  return out;
}

std::vector<world::PastMatch> map_past(const json& response) {
  std::vector<world::PastMatch> out;
  for (const auto& item : response) {
    const json& f = at(item, "fixture");
    const json& teams = at(item, "teams");
    auto id = int_of(at(f, "id"));
    auto home = int_of(at(at(teams, "home"), "id"));
    auto away = int_of(at(at(teams, "away"), "id"));
    // Only records with an id and both team ids are kept; the rest are skipped without failing the
    // list.
    if (!id || !home || !away) continue;
    world::PastMatch p;
    p.id = std::to_string(*id);
    // Here the ISO date is tried before the timestamp, the reverse of time_of.
    if (auto iso = parse_time(text_of(at(f, "date"))))
      p.kickoff = *iso;
    else
      time_of(f, "timestamp", "date", p.kickoff);
    p.home = static_cast<int>(*home);
    p.away = static_cast<int>(*away);
    p.home_name = p.home_name_i18n = text_of(at(at(teams, "home"), "name"));
    p.away_name = p.away_name_i18n = text_of(at(at(teams, "away"), "name"));
    p.league_name = text_of(at(at(item, "league"), "name"));
    const json& ft = at(item, "goals");
    auto gh = int_of(at(ft, "home")), ga = int_of(at(ft, "away"));
    // A score is taken only as a pair; with one half missing both fields keep their defaults.
    if (gh && ga) {
      p.gh = static_cast<int>(*gh);
      p.ga = static_cast<int>(*ga);
    }
    const json& ht = at(at(item, "score"), "halftime");
    auto hh = int_of(at(ht, "home")), ha = int_of(at(ht, "away"));
    if (hh && ha) {
      p.hth = static_cast<int>(*hh);
      p.hta = static_cast<int>(*ha);
    }
    out.push_back(std::move(p));
  }
  // Stable, so matches with the same kickoff stay in the order of the reply.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.kickoff > b.kickoff; });
  return out;
}

std::vector<world::MinuteBand> map_goal_minutes(const json& response) {
  static const char* bands[] = {"0-15", "16-30", "31-45", "46-60", "61-75", "76-90"};
  const json& goals = at(response, "goals");
  auto totals = [&](const char* which) {
    std::array<double, 6> t{};
    const json& minute = at(at(goals, which), "minute");
    // The object test sits in the loop condition because it.key() throws on anything but an
    // object.
    for (auto it = minute.begin(); minute.is_object() && it != minute.end(); ++it) {
      double n = static_cast<double>(int_of(at(it.value(), "total")).value_or(0));
      // The last band is the default, so any key outside the six labels is counted there too.
      size_t i = 5;  // "91-105", "106-120": stoppage and extra time of the second half
      for (size_t b = 0; b < 6; ++b)
        if (it.key() == bands[b]) i = b;
      t[i] += n;
    }
    return t;
  };
  auto scored = totals("for"), conceded = totals("against");
  double s_sum = 0, c_sum = 0;
  for (size_t i = 0; i < 6; ++i) {
    s_sum += scored[i];
    c_sum += conceded[i];
  }
  // With no goals on either side there is nothing to divide, and an empty list says so.
  if (s_sum <= 0 && c_sum <= 0) return {};
  // Counts become percentages with one decimal: 7 goals of 30 give round(233.3) / 10 = 23.3. Each
  // band is rounded by itself, so three equal bands of 33.3 add up to 99.9. A side without goals
  // gets zeros instead of a division by zero.
  std::vector<world::MinuteBand> out;
  for (size_t i = 0; i < 6; ++i)
    out.push_back({bands[i], s_sum > 0 ? std::round(1000 * scored[i] / s_sum) / 10 : 0,
                   c_sum > 0 ? std::round(1000 * conceded[i] / c_sum) / 10 : 0});
  return out;
}

const std::vector<world::MarketInfo>& gateway_markets() {
  using world::Outcomes;
  // A position in this list is the index market_index returns, so reordering changes those
  // numbers. The names must stay identical to the ones the odds mappers write into
  // Capture::market.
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
    // One time for the whole fixture, so all its captures from one reply line up.
    int64_t when = parse_time(text_of(at(item, "update"))).value_or(now_ms);
    std::vector<Capture> caps;
    for (const auto& bm : at(item, "bookmakers")) {
      std::string book = text_of(at(bm, "name"));
      if (book.empty()) continue;
      auto add = [&](const char* market, std::optional<Snap> s) {
        // Incomplete markets arrive as nullopt and are dropped here, which spares each branch its
        // own check.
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
          // One bet feeds two markets. With 2.25 at 1.93/1.95 and 2.5 at 2.10/1.75, Goal Line
          // takes the balanced 2.25, while Over/Under is held to 2.5 and is absent when that line
          // is not quoted.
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
    // The fixture is listed even with no captures, so a caller can tell "no usable prices" from
    // "not in the reply".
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
    // The type is tested first because get<bool>() throws on null or any other type.
    if (at(status, "blocked").is_boolean() && at(status, "blocked").get<bool>()) {
      out.emplace_back(std::to_string(*id), std::vector<Capture>{});  // listed, but no prices to take
      continue;
    }
    int64_t when = parse_time(text_of(at(item, "update"))).value_or(now_ms);
    std::vector<Capture> caps;
    for (const auto& bet : at(item, "odds")) {
      std::string name = text_of(at(bet, "name"));
      // Live values carry their line in a separate handicap member, not inside the label as before
      // the match, so main_pair cannot be used for them.
      struct Value {
        std::string value;
        double odd;
        std::optional<double> handicap;
        bool main;
      };
      std::vector<Value> vals;
      bool any_main = false;
      for (const auto& v : at(bet, "values")) {
        if (at(v, "suspended").is_boolean() && at(v, "suspended").get<bool>()) continue;
        auto odd = number_of(at(v, "odd"));
        if (!odd || *odd <= 1.0) continue;
        bool main = at(v, "main").is_boolean() && at(v, "main").get<bool>();
        // Only prices that passed the checks above count; a suspended value marked `main` does not
        // turn the filter on.
        any_main = any_main || main;
        vals.push_back({text_of(at(v, "value")), *odd, number_of(at(v, "handicap")), main});
      }
      // Several lines of one bet: the provider marks the one to consider with `main`.
      auto pick = [&](const char* a, const char* b) -> std::optional<std::pair<Value, Value>> {
        std::optional<Value> x, y;
        int xs = 0, ys = 0;
        for (const auto& v : vals) {
          if (any_main && !v.main) continue;
          if (v.value == a) x = v, ++xs;
          if (v.value == b) y = v, ++ys;
        }
        // Exactly one price per side is required. Two unmarked "Over" lines make xs 2, and no pair
        // is returned, since nothing says which Over belongs to which Under.
        if (!x || !y || xs != 1 || ys != 1 || !x->handicap) return std::nullopt;
        return std::pair{*x, *y};
      };
      if (name == "Fulltime Result" || name == "Match Winner") {
        std::vector<Priced> p;
        // Stripped to label and odds so that fixed() can apply the same all-or-nothing rule; the
        // `main` mark plays no part here.
        for (const auto& v : vals) p.push_back({v.value, v.odd});
        if (auto s = fixed(p, {"Home", "Draw", "Away"}, when)) caps.push_back({kLiveBook, "Match Winner", *s});
      } else if (name == "Asian Handicap") {
        if (auto pr = pick("Home", "Away"))
          caps.push_back(
              {kLiveBook, "Asian Handicap", snap_of(when, *pr->first.handicap, {pr->first.odd, pr->second.odd})});
      } else if (name == "Over/Under Line") {
        // The line stored is the first outcome's, Over here and Home for the handicap, the same
        // convention main_pair follows.
        if (auto pr = pick("Over", "Under"))
          caps.push_back({kLiveBook, "Goal Line", snap_of(when, *pr->first.handicap, {pr->first.odd, pr->second.odd})});
      }
    }
    out.emplace_back(std::to_string(*id), std::move(caps));
  }
  return out;
}

}  // namespace ds::upstream
