// Fixtures and their events: identity, clock, status and score of a `fixtures` item.
#include <algorithm>

#include "mapping_read.hpp"
#include "status_table.hpp"

namespace ds::upstream {

using detail::at;
using detail::int_of;
using detail::side_of;
using detail::text_of;
using detail::time_of;
using world::Event;
using world::MatchState;

namespace {

// Compares both texts in lower case and answers with a string literal, or with nullptr for an
// event that is not kept, which map_events then skips. A type "Goal" with detail "Penalty" falls
// through both inner tests and gives "GOAL".
const char* event_type(const std::string& type, const std::string& detail) {
  std::string t = type, d = detail;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::tolower(c); });
  if (t == "goal") {
    if (d == "own goal") return "OWN_GOAL";
    if (d == "missed penalty") return "PENALTY";
    return "GOAL";  // normal goal, penalty scored
  }
  if (t == "card") {
    // A second yellow sends the player off as a red does.
    if (d.find("red") != std::string::npos || d.find("second yellow") != std::string::npos) return "RED_CARD";
    // Has to come after the red test: "Second Yellow card" also contains "yellow", so in the
    // reverse order a sending-off would be reported as a plain booking.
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

int season_of(const json& item) { return static_cast<int>(int_of(at(at(item, "league"), "season")).value_or(0)); }

// Updates `m` in place from one item. The three ids are checked before anything is written, so a
// false return leaves `m` as it was. Objects absent from the item read as null through at(), so
// they need no checks here.
bool apply_fixture(MatchState& m, const json& item, int64_t now_ms) {
  const json& f = at(item, "fixture");
  const json& teams = at(item, "teams");
  auto id = int_of(at(f, "id"));
  auto home = int_of(at(at(teams, "home"), "id"));
  auto away = int_of(at(at(teams, "away"), "id"));
  if (!id || !home || !away) return false;
  m.id = std::to_string(*id);
  const json& league = at(item, "league");
  if (auto l = int_of(at(league, "id"))) m.league = static_cast<int>(*l);
  if (auto n = text_of(at(league, "name")); !n.empty()) m.league_name = m.league_name_i18n = n;
  m.home = static_cast<int>(*home);
  m.away = static_cast<int>(*away);
  // The provider has the clubs' names in one language: shown as they come.
  m.home_name = m.home_name_i18n = text_of(at(at(teams, "home"), "name"));
  m.away_name = m.away_name_i18n = text_of(at(at(teams, "away"), "name"));
  // When the item has neither form of the time, time_of leaves its target alone and the kick-off
  // known so far stays.
  time_of(f, "timestamp", "date", m.kickoff);
  int64_t first = 0;
  // Falls back to the kick-off while the first period has no start time, so m.kickoff must be set
  // before this line.
  m.start = time_of(at(f, "periods"), "first", "first", first) ? first : m.kickoff;

  const json& st = at(f, "status");
  std::string code = text_of(at(st, "short"));
  ServiceStatus s = map_status(code);
  m.phase = s.phase;
  auto elapsed = int_of(at(st, "elapsed"));
  auto extra = int_of(at(st, "extra"));
  // Added time is folded in: elapsed 45 with extra 2 gives minute 47. Without an elapsed value the
  // minute is 0, whatever extra says.
  m.minute = elapsed ? static_cast<int>(*elapsed + (extra ? *extra : 0)) : 0;
  // The code "LIVE" does not say which half is played, so the minute decides: 45 gives First,
  // while 46 or no minute at all gives Second. It must run before the phase is tested below.
  if (code == "LIVE") m.phase = elapsed && *elapsed <= 45 ? world::Phase::First : world::Phase::Second;
  bool own_code = m.phase == world::Phase::Extra || m.phase == world::Phase::Break ||
                  m.phase == world::Phase::Cancelled || code == "AET" || code == "PEN" || code == "AWD" ||
                  code == "WO" || code == "LIVE";
  // The provider's code is kept where the tests above ask for it; otherwise it is emptied, which
  // also clears a code left by an earlier call.
  m.code = own_code ? code : std::string();
  m.reason = s.reason ? s.reason : "";

  const json& goals = at(item, "goals");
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
    // -1 on both sides means there is no half-time score, which keeps that case apart from a real
    // 0:0.
    m.hth = m.hta = -1;
  }
  // Comes last because map_events reads the id, clubs and names set above, and also the old
  // m.events, which is replaced once the call has returned. An item without an events array keeps
  // the old list; an empty array clears it.
  if (item.contains("events") && item["events"].is_array()) m.events = map_events(item["events"], m, now_ms);
  return true;
}

// Builds the new list in the provider's order and looks up each kept event in the list `m` still
// holds, so that ids stay stable from one reply to the next.
std::vector<Event> map_events(const json& events, const MatchState& m, int64_t now_ms) {
  std::vector<Event> out;
  int64_t base = 0;
  try {
    // Ids start from the match id: match 1234 has base 1234000 and its first event becomes
    // 1234001. An id that is no number leaves the base at 0.
    base = std::stoll(m.id) * 1000;
  } catch (...) {
  }
  int64_t next_id = base;
  // Starting above the highest id in the old list keeps a new event from taking the id of one that
  // is already there.
  for (const auto& e : m.events) next_id = std::max(next_id, e.id);
  // An old event can be claimed once. Two entries alike in all compared fields therefore keep two
  // different ids.
  std::vector<bool> reused(m.events.size(), false);
  for (const auto& e : events) {
    const char* type = event_type(text_of(at(e, "type")), text_of(at(e, "detail")));
    if (!type) continue;
    Event ev{};
    ev.type = type;
    ev.minute = static_cast<int>(int_of(at(at(e, "time"), "elapsed")).value_or(0));
    ev.extra = static_cast<int>(int_of(at(at(e, "time"), "extra")).value_or(0));
    ev.side = side_of(m, at(e, "team"));
    if (ev.side < 0) continue;
    ev.player = text_of(at(at(e, "player"), "name"));
    ev.detail = text_of(at(e, "detail"));
    // The same event as before keeps its id and the time it was first seen.
    ev.id = 0;
    for (size_t i = 0; i < m.events.size(); ++i) {
      const Event& p = m.events[i];
      if (!reused[i] && p.type == ev.type && p.minute == ev.minute && p.extra == ev.extra && p.side == ev.side &&
          p.player == ev.player && p.detail == ev.detail) {
        reused[i] = true;
        ev.id = p.id;
        ev.at = p.at;
        break;
      }
    }
    // 0 stands for no match among the old events. A change in any compared field, such as a
    // respelled player name, also ends here and gives a new id and a new time.
    if (!ev.id) {
      ev.id = ++next_id;
      ev.at = now_ms;
    }
    out.push_back(std::move(ev));
  }
  return out;
}

}  // namespace ds::upstream
