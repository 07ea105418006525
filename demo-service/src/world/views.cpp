#include "views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ds::world {

namespace {

json opt_text(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

json elapsed_of(const Match& m) {
  switch (m.phase) {
    case Phase::First: return std::min(m.minute, 45);
    case Phase::Half: return 45;
    case Phase::Second: return std::min(m.minute, 90);
    case Phase::Finished: return 90;
    default: return nullptr;
  }
}

json status_short(const Match& m) {
  switch (m.phase) {
    case Phase::NS: return "NS";
    case Phase::First: return "1H";
    case Phase::Half: return "HT";
    case Phase::Second: return "2H";
    case Phase::Finished: return "FT";
    case Phase::Postponed: return "PST";
    default: return nullptr;
  }
}

json snap_json(const Match& m, int bm, int mk, const Snap& s) {
  (void)m;
  json j = {{"bookmaker", bookmakers()[static_cast<size_t>(bm)].name},
            {"odds", odds_items_text(mk, s)},
            {"capturedAt", iso_time(s.at, true)}};
  bool lined = mk == AH || mk == GL || mk == OU || mk == CL || mk == AHH || mk == GLH;
  j["handicapLine"] = lined ? json(static_cast<double>(s.line)) : json(nullptr);
  return j;
}

std::string price_text(float p) {
  char b[16];
  std::snprintf(b, sizeof b, "%.2f", static_cast<double>(p));
  return b;
}


const Team& home_team(const World& w, const Match& m) { return w.roster().team(m.home); }
const Team& away_team(const World& w, const Match& m) { return w.roster().team(m.away); }

// A past result between two clubs, the same whichever match asks for it.
std::pair<int, int> past_score(const World& w, int home, int away, uint64_t key) {
  Rng r(hash_of(key, static_cast<uint64_t>(home), static_cast<uint64_t>(away)));
  const Team& h = w.roster().team(home);
  const Team& a = w.roster().team(away);
  return {r.poisson(1.35 * h.attack * a.defense * 1.1), r.poisson(1.35 * a.attack * h.defense * 0.9)};
}

}  // namespace

std::string odds_items_text(int market, const Snap& s) {
  auto values = outcome_values(market, s.line);
  json items = json::array();
  for (size_t i = 0; i < values.size() && i < s.n; ++i)
    items.push_back({{"value", values[i]}, {"odd", price_text(s.price[i])}});
  return items.dump();
}

const char* status_of(const Match& m) {
  switch (m.phase) {
    case Phase::NS: return "NS";
    case Phase::Unconfirmed: return "UNKNOWN";
    case Phase::First:
    case Phase::Second: return "IN_PLAY";
    case Phase::Half: return "PAUSED";
    case Phase::Finished: return "FINISHED";
    case Phase::Postponed: return "POSTPONED";
  }
  return "UNKNOWN";
}

json match_json(const World& w, const Match& m) {
  const Team& h = home_team(w, m);
  const Team& a = away_team(w, m);
  const League& l = w.roster().leagues.at(static_cast<size_t>(m.league - 1));
  json j = {
      {"id", m.id},
      {"status", status_of(m)},
      {"statusShort", status_short(m)},
      {"statusReason", m.phase == Phase::Unconfirmed ? json("kickoff_unconfirmed")
                       : m.phase == Phase::Postponed ? json("postponed")
                                                     : json(nullptr)},
      {"elapsed", elapsed_of(m)},
      {"score", opt_text(score_text(m))},
      {"kickoffTime", iso_time(m.kickoff, false)},
      {"leagueId", l.id},
      {"leagueName", l.name_en},
      {"leagueNameI18n", l.name_zh},
      {"homeTeamId", h.id},
      {"homeTeamName", h.name_en},
      {"homeTeamNameI18n", h.name_zh},
      {"awayTeamId", a.id},
      {"awayTeamName", a.name_en},
      {"awayTeamNameI18n", a.name_zh},
      {"jingcaiNumber", opt_text(m.jingcai)},
      {"beidanNumber", m.beidan ? json(m.beidan) : json(nullptr)},
      {"updatedAt", iso_time(std::max(m.updated, m.kickoff - 12 * 60 * kMinute), true)},
  };
  return j;
}

json odds_json(const Match& m, bool all_bookmakers, bool main_only) {
  json markets = json::array();
  const auto& bms = bookmakers();
  for (int mk = 0; mk < kMarkets; ++mk) {
    if (main_only && !is_main_market(mk)) continue;
    json list = json::array();
    for (size_t b = 0; b < bms.size(); ++b) {
      if (bms[b].extended && !all_bookmakers) continue;
      const Series& s = m.odds[b][static_cast<size_t>(mk)];
      if (s.has_pre) list.push_back(snap_json(m, static_cast<int>(b), mk, s.pre));
      if (s.has_live) list.push_back(snap_json(m, static_cast<int>(b), mk, s.live));
    }
    if (!list.empty()) markets.push_back({{"market", market_name(mk)}, {"bookmakers", std::move(list)}});
  }
  return {{"matchId", m.id}, {"markets", std::move(markets)}};
}

json live_stats_json(const World& w, const Match& m) {
  (void)w;
  if (!m.live() && m.phase != Phase::Finished) return nullptr;
  double played = std::max(1, std::min(m.phase == Phase::Finished ? 90 : m.minute, 95));
  double total_poss = m.st[0].poss + m.st[1].poss;
  int hp = total_poss > 0 ? static_cast<int>(std::lround(m.st[0].poss * 100 / total_poss)) : 50;
  (void)played;
  json j = {{"matchId", m.id}, {"elapsed", elapsed_of(m)}, {"homePossession", hp}, {"awayPossession", 100 - hp}};
  const char* sides[2] = {"home", "away"};
  for (int s = 0; s < 2; ++s) {
    const auto& x = m.st[static_cast<size_t>(s)];
    std::string p = sides[s];
    j[p + "Shots"] = x.shots;
    j[p + "ShotsOnTarget"] = x.on_target;
    j[p + "Attacks"] = x.attacks;
    j[p + "DangerousAttacks"] = x.dangerous;
    j[p + "Corners"] = x.corners;
    j[p + "YellowCards"] = x.yellow;
    j[p + "RedCards"] = x.red;
    j[p + "Fouls"] = x.fouls;
    j[p + "Offsides"] = x.offsides;
    j[p + "Substitutions"] = x.subs;
    j[p + "Xg"] = std::round(x.xg * 100) / 100;
  }
  j["firstHalf"] = opt_text(m.first_half);
  j["capturedAt"] = iso_time(m.updated, true);
  return j;
}

json events_json(const World& w, const Match& m) {
  json list = json::array();
  for (const auto& e : m.events) {
    int team = e.side == 0 ? m.home : m.away;
    list.push_back({{"id", e.id},
                    {"minute", e.minute},
                    {"extra", e.extra ? json(e.extra) : json(nullptr)},
                    {"type", e.type},
                    {"teamId", team},
                    {"teamName", w.roster().team(team).name_en},
                    {"side", e.side == 0 ? "home" : "away"},
                    {"player", opt_text(e.player)},
                    {"detail", opt_text(e.detail)},
                    {"createdAt", iso_time(e.at, true)}});
  }
  return list;
}

json goal_timing_json(const World& w, const Match& m, int window) {
  static const char* segs[6] = {"0-15", "16-30", "31-45", "46-60", "61-75", "76-90"};
  static const double shape[6] = {12.5, 15.0, 17.5, 15.5, 18.0, 21.5};
  auto side = [&](int team) {
    json list = json::array();
    Rng r(hash_of(static_cast<uint64_t>(team), 0x7469, static_cast<uint64_t>(window)));
    std::array<double, 6> sc{}, co{};
    double ss = 0, cs = 0;
    for (int i = 0; i < 6; ++i) {
      sc[static_cast<size_t>(i)] = shape[i] * std::exp(r.normal() * 0.25);
      co[static_cast<size_t>(i)] = shape[i] * std::exp(r.normal() * 0.25);
      ss += sc[static_cast<size_t>(i)];
      cs += co[static_cast<size_t>(i)];
    }
    for (int i = 0; i < 6; ++i)
      list.push_back({{"seg", segs[i]},
                      {"scoredPct", std::round(sc[static_cast<size_t>(i)] * 1000 / ss) / 10},
                      {"concededPct", std::round(co[static_cast<size_t>(i)] * 1000 / cs) / 10}});
    return list;
  };
  (void)w;
  return {{"matchId", m.id}, {"window", window}, {"home", side(m.home)}, {"away", side(m.away)}};
}

json h2h_json(const World& w, const Match& m) {
  int a = std::min(m.home, m.away), b = std::max(m.home, m.away);
  Rng r(hash_of(static_cast<uint64_t>(a), static_cast<uint64_t>(b), 0x683268));
  int n = r.range(3, 10);
  json list = json::array();
  int64_t t = m.kickoff - static_cast<int64_t>(r.range(40, 160)) * 24 * 60 * kMinute;
  for (int i = 0; i < n; ++i) {
    bool flip = r.chance(0.5);
    int home = flip ? b : a, away = flip ? a : b;
    int64_t at = t - t % (15 * kMinute);
    auto [hs, as] = past_score(w, home, away, static_cast<uint64_t>(at));
    const Team& ht = w.roster().team(home);
    const Team& at_ = w.roster().team(away);
    bool abandoned = r.chance(0.05);
    json row = {{"id", std::to_string(900000000 + (at / kMinute) % 100000000)},
                {"matchKickoffTime", iso_time(at, false)},
                {"homeTeamId", home},
                {"homeTeamName", ht.name_en},
                {"homeTeamNameI18n", ht.name_zh},
                {"awayTeamId", away},
                {"awayTeamName", at_.name_en},
                {"awayTeamNameI18n", at_.name_zh},
                {"homeScore", abandoned ? json(nullptr) : json(hs)},
                {"awayScore", abandoned ? json(nullptr) : json(as)},
                {"winner", abandoned ? json(nullptr) : json(hs > as ? "HOME" : hs < as ? "AWAY" : "DRAW")},
                {"referenceTeamIsHome", home == m.home},
                {"leagueName", w.roster().leagues.at(static_cast<size_t>(ht.league - 1)).name_en}};
    list.push_back(std::move(row));
    t -= static_cast<int64_t>(r.range(90, 240)) * 24 * 60 * kMinute;
  }
  return list;
}

json recent_form_json(const World& w, const Match& m) {
  auto form = [&](int team) {
    json list = json::array();
    const Team& me = w.roster().team(team);
    const int64_t week = 7LL * 24 * 60 * kMinute;
    int64_t base = (m.kickoff / week) * week;
    for (int i = 1; i <= 10; ++i) {
      int64_t at = base - i * week + 3 * 24 * 60 * kMinute + 19 * 60 * kMinute;
      Rng r(hash_of(static_cast<uint64_t>(team), static_cast<uint64_t>(at), 0x666f726d));
      int opp;
      do {
        opp = 100 + (me.league - 1) * kTeamsPerLeague + r.range(0, kTeamsPerLeague - 1);
      } while (opp == team);
      bool at_home = r.chance(0.5);
      int home = at_home ? team : opp, away = at_home ? opp : team;
      auto [hs, as] = past_score(w, home, away, static_cast<uint64_t>(at));
      int hh = std::min(hs, Rng(static_cast<uint64_t>(at) ^ 7).range(0, hs));
      int ha = std::min(as, Rng(static_cast<uint64_t>(at) ^ 11).range(0, as));
      const Team& ht = w.roster().team(home);
      const Team& at_ = w.roster().team(away);
      json score = {{"fulltime", {{"home", hs}, {"away", as}}}, {"halftime", {{"home", hh}, {"away", ha}}}};
      list.push_back({{"id", std::to_string(800000000 + (at / kMinute) % 100000000 + team)},
                      {"kickoffTime", iso_time(at, false)},
                      {"homeTeamId", home},
                      {"homeTeamName", ht.name_en},
                      {"homeTeamNameI18n", ht.name_zh},
                      {"awayTeamId", away},
                      {"awayTeamName", at_.name_en},
                      {"awayTeamNameI18n", at_.name_zh},
                      {"score", score.dump()},
                      {"leagueName", w.roster().leagues.at(static_cast<size_t>(me.league - 1)).name_en}});
    }
    return list;
  };
  return {{"matchId", m.id}, {"home", form(m.home)}, {"away", form(m.away)}};
}

json lineups_json(const World& w, const Match& m) {
  const bool announced = w.now() >= m.start - 60 * kMinute;
  auto side = [&](int team) {
    const Team& t = w.roster().team(team);
    json xi = json::array(), subs = json::array();
    std::array<int, 4> need{1, 0, 0, 0};
    {
      int d = 0, mm = 0, f = 0, k = 0, part[4] = {0, 0, 0, 0};
      for (char c : t.formation)
        if (c >= '0' && c <= '9') part[k++ < 4 ? k - 1 : 3] = c - '0';
      d = part[0];
      if (k == 3) {
        mm = part[1];
        f = part[2];
      } else {
        mm = part[1] + part[2];
        f = part[3];
      }
      need = {1, d, mm, f};
    }
    const char pos[4] = {'G', 'D', 'M', 'F'};
    Rng r(hash_of(static_cast<uint64_t>(m.slot), static_cast<uint64_t>(team), 0x6c696e65));
    for (int p = 0; p < 4; ++p) {
      std::vector<const Player*> pool;
      for (const auto& pl : t.squad)
        if (pl.pos[0] == pos[p]) pool.push_back(&pl);
      for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[static_cast<size_t>(r.range(0, static_cast<int>(i) - 1))]);
      for (size_t i = 0; i < pool.size(); ++i) {
        json pj = {{"pos", std::string(1, pos[p])}, {"number", pool[i]->number}, {"name", pool[i]->name}};
        if (static_cast<int>(i) < need[static_cast<size_t>(p)]) xi.push_back(pj); else subs.push_back(pj);
      }
    }
    if (!announced) {
      xi = json::array();
      subs = json::array();
    }
    return json{{"teamId", t.id},      {"teamName", t.name_zh}, {"formation", announced ? json(t.formation) : json(nullptr)},
                {"coach", t.coach},    {"startXI", xi},         {"substitutes", subs}};
  };
  return {{"matchId", m.id}, {"announced", announced}, {"home", side(m.home)}, {"away", side(m.away)}};
}

json intel_json(const World& w, const Match& m) {
  const Team& h = home_team(w, m);
  const Team& a = away_team(w, m);
  json items = json::array();
  auto add = [&](const char* kind, std::string text) { items.push_back({{"kind", kind}, {"text", std::move(text)}}); };
  auto rf = recent_form_json(w, m);
  auto tally = [&](const json& list, int team) {
    int win = 0, draw = 0, loss = 0;
    for (size_t i = 0; i < 5 && i < list.size(); ++i) {
      auto sc = json::parse(list[i]["score"].get<std::string>());
      int gh = sc["fulltime"]["home"], ga = sc["fulltime"]["away"];
      bool home = list[i]["homeTeamId"] == team;
      int f = home ? gh : ga, c = home ? ga : gh;
      (f > c ? win : f == c ? draw : loss)++;
    }
    return std::to_string(win) + "胜" + std::to_string(draw) + "平" + std::to_string(loss) + "负";
  };
  add("FORM", h.name_zh + " 近5场 " + tally(rf["home"], m.home) + "；" + a.name_zh + " 近5场 " + tally(rf["away"], m.away) + "。");
  Rng r(hash_of(static_cast<uint64_t>(m.slot), 0x696e74));
  int rh = r.range(1, 10), ra;
  do ra = r.range(1, 10); while (ra == rh);
  add("STANDING", h.name_zh + " 联赛排名第 " + std::to_string(rh) + "，" + a.name_zh + " 排名第 " + std::to_string(ra) + "。");
  const Series& pin = m.odds[3][AH];  // Pinnacle
  if (pin.has_open && pin.latest()) {
    add("ODDS", "平博亚盘初盘主队 " + line_text(pin.open.line, true) + "，即时 " + line_text(pin.latest()->line, true) +
                    (pin.open.line == pin.latest()->line ? "，盘口未变。" : "，盘口已调整。"));
  }
  auto hh = h2h_json(w, m);
  int hw = 0;
  for (const auto& row : hh)
    if (!row["winner"].is_null() && ((row["winner"] == "HOME") == row["referenceTeamIsHome"].get<bool>()) &&
        row["winner"] != "DRAW")
      ++hw;
  add("H2H", "近 " + std::to_string(hh.size()) + " 次交锋 " + h.name_zh + " 取胜 " + std::to_string(hw) + " 场。");
  const auto& sq = r.chance(0.5) ? h : a;
  add("INJURY", sq.name_zh + " 后防球员 " + sq.squad[static_cast<size_t>(r.range(3, 10))].name + " 伤缺，预计缺席本场。");
  add("LINEUP", h.name_zh + " 预计沿用 " + h.formation + " 阵型，主帅 " + h.coach + "。");
  static const char* news[] = {" 客场连续作战，赛程密集，体能或受影响。", " 主帅赛前表示全队状态良好，将全力争胜。",
                               " 本周训练有主力缺席合练，首发存疑。", " 近期客场表现不佳，更衣室传出不和消息。"};
  add("NEWS", (r.chance(0.5) ? a : h).name_zh + news[r.range(0, 3)]);
  if (r.chance(0.3)) add("WEATHER", "比赛当地有小雨，场地湿滑。");
  return items;
}

json opening_snapshot_json(const Match& m) {
  json markets = json::array();
  for (int mk = 0; mk < kMarkets; ++mk) {
    json list = json::array();
    for (size_t b = 0; b < bookmakers().size(); ++b) {
      const Series& s = m.odds[b][static_cast<size_t>(mk)];
      if (s.has_open) list.push_back(snap_json(m, static_cast<int>(b), mk, s.open));
    }
    if (!list.empty()) markets.push_back({{"market", market_name(mk)}, {"bookmakers", std::move(list)}});
  }
  return {{"matchId", m.id}, {"markets", std::move(markets)}};
}

json ht_snapshot_json(const Match& m) {
  json markets = json::array();
  json reason = nullptr;
  const bool now_paused = m.phase == Phase::Half;
  const bool passed = m.hth >= 0 && !now_paused;
  if (!now_paused && !passed) {
    reason = m.phase == Phase::Postponed ? "no_paused_record" : "not_paused_yet";
  } else {
    for (int mk = 0; mk < kMarkets; ++mk) {
      json list = json::array();
      for (size_t b = 0; b < bookmakers().size(); ++b) {
        const Series& s = m.odds[b][static_cast<size_t>(mk)];
        const Snap* snap = nullptr;
        const char* source = nullptr;
        if (now_paused && s.latest()) {
          snap = s.latest();
          source = "current_snapshot";
        } else if (s.has_ht) {
          snap = &s.ht;
          source = "pre_ht_last_tick";
        }
        if (!snap) continue;
        json j = snap_json(m, static_cast<int>(b), mk, *snap);
        j["htSource"] = source;
        list.push_back(std::move(j));
      }
      if (!list.empty()) markets.push_back({{"market", market_name(mk)}, {"bookmakers", std::move(list)}});
    }
    if (markets.empty()) reason = passed ? "paused_passed" : "no_paused_record";
  }
  return {{"matchId", m.id}, {"reason", reason}, {"markets", std::move(markets)}};
}

json odds_history_json(const Match& m, int limit, bool main_only) {
  limit = std::clamp(limit, 1, 400);
  std::vector<std::pair<int64_t, json>> rows;
  for (size_t b = 0; b < bookmakers().size(); ++b)
    for (int mk = 0; mk < kMarkets; ++mk) {
      if (main_only && !is_main_market(mk)) continue;
      const Series& s = m.odds[b][static_cast<size_t>(mk)];
      std::vector<Snap> hist = s.history;
      if (!is_main_market(mk)) {  // other markets keep no history: first and last capture
        if (s.has_open) hist.push_back(s.open);
        if (const Snap* l = s.latest(); l && (!s.has_open || l->at != s.open.at)) hist.push_back(*l);
      }
      size_t from = hist.size() > static_cast<size_t>(limit) ? hist.size() - static_cast<size_t>(limit) : 0;
      for (size_t i = from; i < hist.size(); ++i) {
        json j = snap_json(m, static_cast<int>(b), mk, hist[i]);
        j["market"] = market_name(mk);
        rows.emplace_back(hist[i].at, std::move(j));
      }
    }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  json points = json::array();
  for (auto& [t, j] : rows) points.push_back(std::move(j));
  size_t n = points.size();
  return {{"matchId", m.id}, {"limit", limit}, {"mainOnly", main_only}, {"total", n}, {"points", std::move(points)}};
}

json live_message(const World& w, const Match& m) {
  (void)w;
  json data = {{"matchId", m.id},
               {"status", status_of(m)},
               {"statusShort", status_short(m)},
               {"elapsed", elapsed_of(m)},
               {"score", opt_text(score_text(m))},
               {"capturedAt", iso_time(std::max(m.updated, w.now()), true)}};
  return {{"matchId", m.id}, {"channel", "live"}, {"data", std::move(data)}};
}

json odds_message(const Match& m, int bm, int market, const Snap& s) {
  json data = snap_json(m, bm, market, s);
  data["matchId"] = m.id;
  data["market"] = market_name(market);
  return {{"matchId", m.id}, {"channel", "odds"}, {"data", std::move(data)}};
}

}  // namespace ds::world
