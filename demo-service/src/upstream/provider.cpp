#include "provider.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

#include "status_table.hpp"

namespace ds::upstream {

namespace {

constexpr int64_t kMin = 60000;

bool same_snap(const world::Snap& a, const world::Snap& b) {
  if (a.n != b.n || std::fabs(a.line - b.line) > 1e-6f) return false;
  for (size_t i = 0; i < a.n; ++i)
    if (std::fabs(a.price[i] - b.price[i]) > 1e-6f) return false;
  return true;
}

std::string day_text(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// Local time of the service's machine: the viewer runs beside it and shows local times.
std::string clock_text(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[8];
  std::strftime(b, sizeof b, "%H:%M", &tm);
  return b;
}

// What changes a live message: score, status, clock and events.
struct LiveKey {
  world::Phase phase;
  std::string code;
  int minute, gh, ga;
  std::vector<int64_t> events;
  bool operator==(const LiveKey&) const = default;
};
LiveKey live_key(const world::MatchState& m) {
  LiveKey k{m.phase, m.code, m.minute, m.gh, m.ga, {}};
  for (const auto& e : m.events) k.events.push_back(e.id);
  return k;
}

}  // namespace

std::string problem_text(Outcome o, int64_t data_at_ms) {
  std::string since = data_at_ms > 0 ? "，数据停在 " + clock_text(data_at_ms) : std::string();
  switch (o) {
    case Outcome::Ok:
      return {};
    case Outcome::RejectedKey:
      return "数据源密钥无效";
    case Outcome::QuotaSpent:
      return "今日请求额度已用完" + since;
    case Outcome::RateLimited:
      return "数据源请求过于频繁，稍后自动重试" + since;
    case Outcome::Unreachable:
      return "无法连接数据源" + since;
    case Outcome::HttpError:
      return "数据源暂时不可用" + since;
    case Outcome::Malformed:
      return "数据源返回的数据无法读取" + since;
    case Outcome::Refused:
      return "数据源拒绝了请求（套餐不含此数据）" + since;
  }
  return {};
}

Gateway::Gateway(GatewayOptions o)
    : opts_(std::move(o)), client_(opts_.client), sched_(opts_.budget), catalog_(std::make_shared<world::Catalog>()) {
  auto cat = std::make_shared<world::Catalog>();
  cat->markets = gateway_markets();
  catalog_ = cat;
  no_key_ = opts_.client.key.empty();
  if (no_key_) problem_ = "未配置数据源密钥";
  if (opts_.start_thread && !no_key_) thread_ = std::thread([this] { run(); });
}

Gateway::~Gateway() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int64_t Gateway::wall() const {
  if (opts_.clock) return opts_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Gateway::run() {
  while (true) {
    if (!fetch_once()) {
      std::unique_lock lk(mu_);
      if (cv_.wait_for(lk, std::chrono::milliseconds(500), [this] { return stop_; })) return;
    }
    std::lock_guard lk(mu_);
    if (stop_) return;
  }
}

std::string Gateway::path_for(const Task& t, const std::map<std::string, Ref>& refs) {
  auto it = refs.find(t.match);
  Ref r = it == refs.end() ? Ref{} : it->second;
  std::string leagues;
  for (int l : opts_.leagues) leagues += (leagues.empty() ? "" : "-") + std::to_string(l);
  switch (t.kind) {
    case Kind::Status:
      return "/status";
    case Kind::LiveList:
      return "/fixtures?live=" + (leagues.empty() ? std::string("all") : leagues);
    case Kind::LiveOdds:
      return opts_.leagues.size() == 1 ? "/odds/live?league=" + leagues : std::string("/odds/live");
    case Kind::DayList: {
      // Today and tomorrow (UTC) by turns: the rolling window of kick-offs.
      bool tomorrow = day_toggle_;
      day_toggle_ = !day_toggle_;
      return "/fixtures?date=" + day_text(wall() + (tomorrow ? 24 * 60 * kMin : 0));
    }
    case Kind::Statistics:
      return "/fixtures/statistics?fixture=" + t.match;
    case Kind::Events:
      return "/fixtures?id=" + t.match;
    case Kind::Odds:
      return "/odds?fixture=" + t.match;
    case Kind::Lineups:
      return "/fixtures/lineups?fixture=" + t.match;
    case Kind::H2H:
      return "/fixtures/headtohead?h2h=" + std::to_string(r.home) + "-" + std::to_string(r.away) + "&last=10";
    case Kind::Form:
      return "/fixtures?team=" + std::to_string(r.home) + "&last=10";
    case Kind::FormAway:
      return "/fixtures?team=" + std::to_string(r.away) + "&last=10";
    case Kind::GoalTiming:
    case Kind::GoalTimingAway:
      if (!r.season || !r.league) return {};
      return "/teams/statistics?league=" + std::to_string(r.league) + "&season=" + std::to_string(r.season) +
             "&team=" + std::to_string(t.kind == Kind::GoalTiming ? r.home : r.away);
  }
  return {};
}

bool Gateway::fetch_once() {
  if (no_key_) return false;  // nothing to ask with
  Demand d;
  std::map<std::string, Ref> refs;
  {
    std::lock_guard lk(mu_);
    d = demand_;
    refs = refs_;
  }
  int64_t now = wall();
  auto task = sched_.next(now, d);
  if (!task) return false;
  std::string path = path_for(*task, refs);
  Answer a;
  if (path.empty()) {
    a.outcome = Outcome::Refused;  // nothing to ask (no season known yet)
    a.detail = "no request for this match";
  } else {
    a = read_answer(client_.get(path));
  }
  int64_t at = wall();
  sched_.record(*task, a, at);
  if (task->kind == Kind::Status && a.outcome == Outcome::Ok) {
    const json& req = a.response.is_object() ? a.response.value("requests", json::object()) : json::object();
    if (req.is_object() && req.value("limit_day", 0L) > 0)
      sched_.note_account(req.value("current", 0L), req.value("limit_day", 0L));
  }
  static const bool trace = std::getenv("DS_UPSTREAM_TRACE") != nullptr;
  if (trace) std::cerr << "upstream: " << at << " " << path << " " << outcome_name(a.outcome) << "\n";
  if (a.outcome != Outcome::Ok)
    std::cerr << "upstream: " << kind_name(task->kind) << ": " << outcome_name(a.outcome) << " (" << a.detail << ")\n";
  std::lock_guard lk(mu_);
  quota_limit_ = sched_.budget();
  if (sched_.day_limit() || a.day_remaining) quota_remaining_ = sched_.remaining();
  inbox_.push_back({*task, std::move(a), at});
  return true;
}

size_t Gateway::book_index(const std::string& name) {
  for (size_t i = 0; i < catalog_->books.size(); ++i)
    if (catalog_->books[i].name == name) return i;
  // A new bookmaker: a new catalog with it at the end (the old one stays valid for its readers).
  auto cat = std::make_shared<world::Catalog>(*catalog_);
  cat->books.push_back({name, false});
  catalog_ = cat;
  for (auto& [id, m] : matches_) m.catalog = catalog_;
  return catalog_->books.size() - 1;
}

void Gateway::apply_captures(const std::string& id, const std::vector<Capture>& caps, bool in_play, bool first_half) {
  auto it = matches_.find(id);
  if (it == matches_.end()) return;
  for (const auto& c : caps) {
    int mk = market_index(c.market);
    if (mk < 0) continue;
    size_t b = book_index(c.book);
    world::MatchState& m = it->second;
    if (m.odds.size() <= b) m.odds.resize(b + 1);
    auto& row = m.odds[b];
    if (row.size() <= static_cast<size_t>(mk)) row.resize(catalog_->markets.size());
    world::Series& s = row[static_cast<size_t>(mk)];
    // After kick-off the provider's pre-match prices are the closing ones: taken once (the
    // gateway may have started during the match), never moved afterwards.
    if (!in_play && m.started() && s.has_pre) continue;
    world::Snap snap = c.snap;
    // A pre-match price stands as of before the kick-off, whenever it was read.
    if (!in_play && m.kickoff > 0) snap.at = std::min(snap.at, m.kickoff - 1000);
    const world::MarketInfo& info = catalog_->markets[static_cast<size_t>(mk)];
    if (info.first_half && (m.phase != world::Phase::NS && m.phase != world::Phase::First)) continue;
    const world::Snap* last = in_play ? (s.has_live ? &s.live : nullptr) : (s.has_pre ? &s.pre : nullptr);
    if (last && same_snap(*last, snap)) continue;  // polled again, nothing moved
    // Our own record of what we polled: the first price seen opens, the last before the break
    // is the half-time price, every change of a main market is history.
    if (!s.has_open) {
      s.open = snap;
      s.has_open = true;
    }
    if (in_play) {
      s.live = snap;
      s.has_live = true;
      if (first_half) {  // the last price before the break is the half-time price
        s.ht = snap;
        s.has_ht = true;
      }
    } else {
      s.pre = snap;
      s.has_pre = true;
    }
    if (info.main) s.history.push_back(snap);
    if (on_odds) on_odds(m, static_cast<int>(b), mk, snap);
  }
}

void Gateway::apply_fixtures(const json& response, int64_t at, bool live_list) {
  if (!response.is_array()) return;
  if (live_list) {
    // A match in play that the live list no longer carries has most likely ended: asked for by
    // id soon (when watched) instead of waiting for the next day list.
    std::set<std::string> listed;
    for (const auto& item : response)
      if (item.is_object() && item.contains("fixture") && item["fixture"].value("id", json()).is_number_integer())
        listed.insert(std::to_string(item["fixture"]["id"].get<int64_t>()));
    for (const auto& [id, m] : matches_)
      if (m.live() && !listed.count(id)) dropped_.insert(id);
    for (const auto& id : listed) dropped_.erase(id);
  }
  for (const auto& item : response) {
    world::MatchState next;
    std::string id;
    {
      auto fid = item.is_object() && item.contains("fixture") ? item["fixture"].value("id", json()) : json();
      if (!fid.is_number_integer()) continue;
      id = std::to_string(fid.get<int64_t>());
    }
    auto it = matches_.find(id);
    bool known = it != matches_.end();
    next = known ? it->second : world::MatchState{};
    if (!apply_fixture(next, item, at)) continue;
    if (!opts_.leagues.empty() && !opts_.leagues.count(next.league)) continue;
    if (!known) {
      next.catalog = catalog_;
      next.updated = at;
    }
    // The first-half figures: our record of the statistics seen at half-time.
    bool changed = !known || !(live_key(it->second) == live_key(next));
    if (changed) next.updated = at;
    extra_[id].season = season_of(item);
    matches_[id] = std::move(next);
    if (changed && known && on_live) on_live(matches_[id]);
  }
}

void Gateway::note_problem(Outcome o, int64_t at) {
  (void)at;
  if (o == Outcome::Ok) {
    if (!quota_spent_) problem_.clear();
    return;
  }
  if (o == Outcome::QuotaSpent) quota_spent_ = true;
  problem_ = problem_text(o, updated_at_);
}

void Gateway::apply(const Result& r) {
  const Answer& a = r.answer;
  if (a.outcome != Outcome::Ok) {
    // What the plan does not give (a detail, in-play odds) is no fault of the whole source.
    bool list = r.task.kind == Kind::LiveList || r.task.kind == Kind::DayList;
    if (a.outcome != Outcome::Refused || list) note_problem(a.outcome, r.at);
    return;
  }
  if (r.task.kind != Kind::Status) {
    updated_at_ = r.at;
    quota_spent_ = false;
  }
  note_problem(Outcome::Ok, r.at);
  const json& resp = a.response;
  auto match = matches_.find(r.task.match);
  switch (r.task.kind) {
    case Kind::Status:
      break;
    case Kind::LiveList:
      apply_fixtures(resp, r.at, true);
      break;
    case Kind::DayList:
    case Kind::Events:
      apply_fixtures(resp, r.at, false);
      break;
    case Kind::LiveOdds: {
      // The half a price belongs to is the one its own reply names (the live list may lag).
      std::set<std::string> first_half;
      for (const auto& item : resp)
        if (item.is_object() && item.contains("fixture") && item["fixture"].is_object()) {
          const json& f = item["fixture"];
          const json& st = f.contains("status") ? f["status"] : json();
          if (st.is_object() && st.value("long", "") == "First Half" && f.value("id", json()).is_number_integer())
            first_half.insert(std::to_string(f["id"].get<int64_t>()));
        }
      for (const auto& [id, caps] : map_live_odds(resp, r.at)) apply_captures(id, caps, true, first_half.count(id) > 0);
      break;
    }
    case Kind::Odds:
      for (const auto& [id, caps] : map_prematch_odds(resp, r.at)) apply_captures(id, caps, false, false);
      break;
    case Kind::Statistics:
      if (match != matches_.end() && apply_statistics(match->second, resp)) {
        world::MatchState& m = match->second;
        if (m.phase == world::Phase::Half && !m.first_half.known) {
          auto& h = m.first_half;
          h.known = true;
          h.at = r.at;
          double total = m.st[0].poss + m.st[1].poss;
          int hp = total > 0 ? static_cast<int>(std::lround(m.st[0].poss * 100 / total)) : 50;
          h.possession = {hp, 100 - hp};
          for (size_t s = 0; s < 2; ++s) {
            h.on_target[s] = m.st[s].on_target;
            h.attacks[s] = m.st[s].attacks;
            h.dangerous[s] = m.st[s].dangerous;
            h.corners[s] = m.st[s].corners;
          }
        }
      }
      break;
    case Kind::Lineups:
      if (match != matches_.end()) extra_[r.task.match].lineups = map_lineups(resp, match->second);
      break;
    case Kind::H2H:
      extra_[r.task.match].meetings = map_past(resp);
      break;
    case Kind::Form:
      extra_[r.task.match].form[0] = map_past(resp);
      break;
    case Kind::FormAway:
      extra_[r.task.match].form[1] = map_past(resp);
      break;
    case Kind::GoalTiming:
      extra_[r.task.match].timing.side[0] = map_goal_minutes(resp);
      break;
    case Kind::GoalTimingAway:
      extra_[r.task.match].timing.side[1] = map_goal_minutes(resp);
      break;
  }
}

void Gateway::publish_demand(int64_t now_ms) {
  Demand d;
  d.live_window = false;
  std::vector<const world::MatchState*> watched;
  std::map<std::string, Ref> refs;
  for (const auto& [id, m] : matches_) {
    bool soon = (m.phase == world::Phase::NS || m.phase == world::Phase::Unconfirmed) &&
                m.kickoff <= now_ms + 15 * kMin && m.kickoff >= now_ms - 3 * 60 * kMin;
    if (m.live() || soon) d.live_window = true;
    if (wants_odds && wants_odds(id)) watched.push_back(&m);
    refs[id] = {m.home, m.away, m.league, extra_.count(id) ? extra_.at(id).season : 0};
  }
  // Until the first day list has come, the live list is worth asking.
  if (matches_.empty()) d.live_window = true;
  // In play first, then by kick-off.
  std::stable_sort(watched.begin(), watched.end(), [](auto* a, auto* b) {
    if (a->live() != b->live()) return a->live();
    return a->kickoff < b->kickoff;
  });
  for (auto* m : watched) d.watched.push_back({m->id, m->live() && !dropped_.count(m->id), m->started(), m->kickoff});
  std::lock_guard lk(mu_);
  demand_ = std::move(d);
  refs_ = std::move(refs);
}

void Gateway::advance(int64_t now_ms) {
  now_ = std::max(now_, now_ms);
  std::deque<Result> got;
  {
    std::lock_guard lk(mu_);
    got.swap(inbox_);
  }
  for (const auto& r : got) apply(r);
  // A match is kept (with its last known state) until well after its day.
  int64_t wall_now = wall();
  for (auto it = matches_.begin(); it != matches_.end();) {
    if (it->second.kickoff && it->second.kickoff < wall_now - opts_.keep_ms) {
      if (on_leave) on_leave(it->second);
      extra_.erase(it->first);
      dropped_.erase(it->first);
      it = matches_.erase(it);
    } else {
      ++it;
    }
  }
  publish_demand(wall_now);
}

const world::MatchState* Gateway::find(const std::string& id) const {
  auto it = matches_.find(id);
  return it == matches_.end() ? nullptr : &it->second;
}

std::vector<const world::MatchState*> Gateway::matches() const {
  std::vector<const world::MatchState*> out;
  for (const auto& [id, m] : matches_) out.push_back(&m);
  return out;
}

std::vector<world::PastMatch> Gateway::meetings(const world::MatchState& m) const {
  auto it = extra_.find(m.id);
  return it == extra_.end() ? std::vector<world::PastMatch>{} : it->second.meetings;
}

std::vector<world::PastMatch> Gateway::recent_form(const world::MatchState& m, int side) const {
  auto it = extra_.find(m.id);
  if (it == extra_.end() || side < 0 || side > 1) return {};
  return it->second.form[static_cast<size_t>(side)];
}

world::GoalTiming Gateway::goal_timing(const world::MatchState& m, int window) const {
  (void)window;  // the provider gives the season's minutes, not a window of matches
  auto it = extra_.find(m.id);
  return it == extra_.end() ? world::GoalTiming{} : it->second.timing;
}

world::Lineups Gateway::lineups(const world::MatchState& m) const {
  auto it = extra_.find(m.id);
  return it == extra_.end() ? world::Lineups{} : it->second.lineups;
}

world::SourceInfo Gateway::info() const {
  world::SourceInfo i;
  i.kind = "provider";
  i.name = "API-Football";
  i.attribution = "比赛与赔率数据来自 API-Football（api-football.com）";
  i.updated_at = updated_at_;
  {
    std::lock_guard lk(mu_);
    if (quota_remaining_ >= 0) i.quota = world::SourceInfo::Quota{quota_limit_, quota_remaining_};
  }
  i.problem = problem_;
  return i;
}

std::unique_ptr<world::Source> make_source(const Config& c) {
  GatewayOptions o;
  o.client.base = c.upstream_base.empty() ? kDefaultBase : c.upstream_base;
  o.client.key = load_key(c.upstream_key_file);
  o.budget.budget = c.upstream_budget;
  std::stringstream in(c.upstream_leagues);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) o.leagues.insert(std::stoi(part));
  return std::make_unique<Gateway>(std::move(o));
}

}  // namespace ds::upstream
