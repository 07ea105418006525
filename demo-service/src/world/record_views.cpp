// Replies of a match's statistics, events and reference data.
#include <algorithm>
#include <cmath>

#include "views.hpp"

namespace ds::world {

namespace {

// Turns match records into the JSON of the replies, holding no state of its own. Statistics and
// events come straight from the MatchState passed in, while goal timing, meetings, form, lineups
// and the brief are asked of the Source and reshaped row by row. Values the source lacks become
// null, so a reader can tell them from a real zero or an empty text.
json opt_text(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

json half_json(const HalfFigures& f) {
  // A figure the source does not give is negative: none, not zero.
  auto count = [](int v) { return v < 0 ? json(nullptr) : json(v); };
  // Each side is tested on its own: {5, -1} gives home 5 and away null.
  auto pair = [count](const std::array<int, 2>& v) { return json{{"home", count(v[0])}, {"away", count(v[1])}}; };
  return {{"possession", pair(f.possession)},
          {"shots_on_target", pair(f.on_target)},
          {"attacks", pair(f.attacks)},
          {"dangerous_attacks", pair(f.dangerous)},
          {"corners", pair(f.corners)}};
}

// Holds the columns that meetings and form share; the callers add id, kick-off time and score
// themselves, because their key names and score formats differ.
json past_row(const PastMatch& p) {
  return {{"homeTeamId", p.home}, {"homeTeamName", p.home_name}, {"homeTeamNameI18n", opt_text(p.home_name_i18n)},
          {"awayTeamId", p.away}, {"awayTeamName", p.away_name}, {"awayTeamNameI18n", opt_text(p.away_name_i18n)}};
}

}  // namespace

json live_stats_json(const Source& src, const MatchState& m) {
  (void)src;
  // started() is false for NS, Unconfirmed and Postponed, so those matches reply null rather than
  // a table of zeros.
  if (!m.stats_known || !m.started()) return nullptr;
  double total_poss = m.st[0].poss + m.st[1].poss;
  // Away is taken as 100 minus the rounded home share, so the two add up to 100: weights 1 and 2
  // give 33 and 67. With both weights zero the split is 50-50, which also avoids dividing by zero.
  int hp = total_poss > 0 ? static_cast<int>(std::lround(m.st[0].poss * 100 / total_poss)) : 50;
  json j = {{"matchId", m.id}, {"elapsed", elapsed_json(m)}, {"homePossession", hp}, {"awayPossession", 100 - hp}};
  const char* sides[2] = {"home", "away"};
  for (size_t s = 0; s < 2; ++s) {
    const auto& x = m.st[s];
    std::string p = sides[s];
    j[p + "Shots"] = x.shots;
    j[p + "ShotsOnTarget"] = x.on_target;
    // A figure the source does not give is negative: none, not zero.
    j[p + "Attacks"] = x.attacks < 0 ? json(nullptr) : json(x.attacks);
    j[p + "DangerousAttacks"] = x.dangerous < 0 ? json(nullptr) : json(x.dangerous);
    j[p + "Corners"] = x.corners;
    j[p + "YellowCards"] = x.yellow;
    j[p + "RedCards"] = x.red;
    j[p + "Fouls"] = x.fouls;
    j[p + "Offsides"] = x.offsides;
    j[p + "Substitutions"] = x.subs;
    // NaN marks an xG the source does not give; otherwise it is rounded to two decimals, 1.238
    // becoming 1.24.
    j[p + "Xg"] = std::isnan(x.xg) ? json(nullptr) : json(std::round(x.xg * 100) / 100);
  }
  // The half's figures travel as a string of JSON text, not a nested object, so a reader has to
  // parse that field again. It stays null until record_first_half has run.
  j["firstHalf"] = m.first_half.known ? json(half_json(m.first_half).dump()) : json(nullptr);
  j["capturedAt"] = iso_time(m.updated, true);
  return j;
}

// Keeps the order of m.events. A side other than 0 counts as away, and a match without events
// replies with an empty array, not null.
json events_json(const Source& src, const MatchState& m) {
  (void)src;
  json list = json::array();
  for (const auto& e : m.events)
    list.push_back({{"id", e.id},
                    {"minute", e.minute},
                    {"extra", e.extra ? json(e.extra) : json(nullptr)},
                    {"type", e.type},
                    {"teamId", e.side == 0 ? m.home : m.away},
                    {"teamName", e.side == 0 ? m.home_name : m.away_name},
                    {"side", e.side == 0 ? "home" : "away"},
                    {"player", opt_text(e.player)},
                    {"detail", opt_text(e.detail)},
                    {"createdAt", iso_time(e.at, true)}});
  return list;
}

// The window is passed on and echoed unchecked; a side without bands becomes an empty array.
json goal_timing_json(const Source& src, const MatchState& m, int window) {
  const GoalTiming g = src.goal_timing(m, window);
  auto side = [](const std::vector<MinuteBand>& bands) {
    json list = json::array();
    for (const auto& b : bands)
      list.push_back({{"seg", b.seg}, {"scoredPct", b.scored_pct}, {"concededPct", b.conceded_pct}});
    return list;
  };
  return {{"matchId", m.id}, {"window", window}, {"home", side(g.side[0])}, {"away", side(g.side[1])}};
}

json h2h_json(const Source& src, const MatchState& m) {
  json list = json::array();
  for (const auto& p : src.meetings(m)) {
    json row = past_row(p);
    row["id"] = p.id;
    row["matchKickoffTime"] = iso_time(p.kickoff, false);
    row["homeScore"] = p.scored() ? json(p.gh) : json(nullptr);
    row["awayScore"] = p.scored() ? json(p.ga) : json(nullptr);
    // The winner is named by the venue of that past match, not of the current one. If today's home
    // club lost 2-1 away, this says HOME and referenceTeamIsHome is false; a reader needs both to
    // know who won.
    row["winner"] = !p.scored() ? json(nullptr) : json(p.gh > p.ga ? "HOME" : p.gh < p.ga ? "AWAY" : "DRAW");
    row["referenceTeamIsHome"] = p.home == m.home;
    row["leagueName"] = p.league_name;
    list.push_back(std::move(row));
  }
  return list;
}

// Builds the two sides with the same lambda, 0 for home and 1 for away, in the order the source
// returns the matches.
json recent_form_json(const Source& src, const MatchState& m) {
  auto form = [&](int side) {
    json list = json::array();
    for (const auto& p : src.recent_form(m, side)) {
      json row = past_row(p);
      row["id"] = p.id;
      row["kickoffTime"] = iso_time(p.kickoff, false);
      auto num = [](int v) { return v >= 0 ? json(v) : json(nullptr); };
      // The score is sent as JSON text inside a string. Half-time numbers are tested one by one,
      // so a known full-time score can come with a null half-time.
      json score = {{"fulltime", {{"home", num(p.gh)}, {"away", num(p.ga)}}},
                    {"halftime", {{"home", num(p.hth)}, {"away", num(p.hta)}}}};
      row["score"] = p.scored() ? json(score.dump()) : json(nullptr);  // abandoned: no result
      row["leagueName"] = p.league_name;
      list.push_back(std::move(row));
    }
    return list;
  };
  return {{"matchId", m.id}, {"home", form(0)}, {"away", form(1)}};
}

// An empty formation turns into null and empty player lists stay arrays, so the reply has the same
// keys before and after the announcement.
json lineups_json(const Source& src, const MatchState& m) {
  const Lineups l = src.lineups(m);
  auto side = [&](const Lineup& s) {
    auto players = [](const std::vector<LineupPlayer>& v) {
      json list = json::array();
      for (const auto& p : v) list.push_back({{"pos", p.pos}, {"number", p.number}, {"name", p.name}});
      return list;
    };
    return json{{"teamId", s.team}, {"teamName", s.team_name},     {"formation", opt_text(s.formation)},
                {"coach", s.coach}, {"startXI", players(s.start)}, {"substitutes", players(s.subs)}};
  };
  return {{"matchId", m.id}, {"announced", l.announced}, {"home", side(l.side[0])}, {"away", side(l.side[1])}};
}

// A source that does not override intel returns an empty list, which gives an empty array here.
json intel_json(const Source& src, const MatchState& m) {
  json items = json::array();
  for (const auto& i : src.intel(m)) items.push_back({{"kind", i.kind}, {"text", i.text}});
  return items;
}

}  // namespace ds::world
