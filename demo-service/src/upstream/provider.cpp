/*
 * Sets up and shuts down the gateway's fetch thread, answers the readers from data already in
 * memory, and words the provider's failures for the viewer. The readers look up matches and
 * reference data by match id and return empty values when there is none, without making a request.
 * Fields shared with the fetch thread are guarded by `mu_`; the rest belong to the side that
 * applies results. make_source builds the whole from the configuration.
 */
#include "provider.hpp"

#include <chrono>
#include <ctime>
#include <sstream>

#include "gateway_detail.hpp"

namespace ds::upstream {

// Drops the milliseconds. The formatted text must fit into 31 characters plus the terminator.
std::string detail::time_text(int64_t ms, const char* format, bool local) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, format, &tm);
  return b;
}

namespace {

// Local time of the service's machine: the viewer runs beside it and shows local times.
std::string clock_text(int64_t ms) { return detail::time_text(ms, "%H:%M", true); }

}  // namespace

std::string problem_text(Outcome o, int64_t data_at_ms) {
  // Stays empty until some data has arrived, so a message does not name a time for data that does
  // not exist.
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
  // Kept as the last step, so the thread starts when the other members are ready. Without a key no
  // thread starts and the problem text set above tells the viewer why there is no data.
  if (opts_.start_thread && !no_key_) thread_ = std::thread([this] { run(); });
}

Gateway::~Gateway() {
  {
    // Setting the flag under the lock keeps a thread that is about to wait from missing both the
    // flag and the wake-up.
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // The thread uses this object's members, so it must have ended before they are destroyed. It is
  // not joinable when none was started.
  if (thread_.joinable()) thread_.join();
}

int64_t Gateway::wall() const {
  if (opts_.clock) return opts_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const world::MatchState* Gateway::find(const std::string& id) const {
  auto it = matches_.find(id);
  return it == matches_.end() ? nullptr : &it->second;
}

std::vector<const world::MatchState*> Gateway::matches() const {
  std::vector<const world::MatchState*> out;
  // The pointers lead into the map itself and hold until that match is erased. The order is that
  // of the ids as text, so "10" comes before "9".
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
    // The lock covers the quota alone, which the fetch thread shares. A remaining count of -1
    // means not known yet, and the quota is then left out.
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
  // Empty parts are skipped, so "39,,140" gives 39 and 140. An empty setting leaves the set empty,
  // which stands for every league.
  while (std::getline(in, part, ','))
    if (!part.empty()) o.leagues.insert(std::stoi(part));
  return std::make_unique<Gateway>(std::move(o));
}

}  // namespace ds::upstream
