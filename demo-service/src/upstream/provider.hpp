#pragma once
// The provider as the service's world: a Source whose matches come from API-Football. Requests
// run on the gateway's own thread; advance() only applies what that thread fetched, so a slow or
// failing provider never holds up a request handler or the feed.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "config.hpp"
#include "mapping.hpp"
#include "scheduler.hpp"
#include "world/source.hpp"

namespace ds::upstream {

struct GatewayOptions {
  ClientOptions client;
  SchedulerOptions budget;
  std::set<int> leagues;                 // empty: every league the plan gives
  std::function<int64_t()> clock;        // wall time (ms); the system clock when empty
  int64_t keep_ms = 30 * 3600 * 1000LL;  // a match is forgotten this long after its kick-off
  bool start_thread = true;
};

class Gateway : public world::Source {
 public:
  explicit Gateway(GatewayOptions o);
  ~Gateway() override;

  void advance(int64_t now_ms) override;
  int64_t now() const override { return now_; }
  const world::MatchState* find(const std::string& id) const override;
  std::vector<const world::MatchState*> matches() const override;
  std::vector<world::PastMatch> meetings(const world::MatchState& m) const override;
  std::vector<world::PastMatch> recent_form(const world::MatchState& m, int side) const override;
  world::GoalTiming goal_timing(const world::MatchState& m, int window) const override;
  world::Lineups lineups(const world::MatchState& m) const override;
  world::SourceInfo info() const override;

  // One round of the fetch thread (tests drive it without the thread): asks what is due, if
  // anything; true when a request was made.
  bool fetch_once();

 private:
  struct Result {
    Task task;
    Answer answer;
    int64_t at;
  };
  struct Ref {  // what the fetch thread needs to build a match's requests
    int home = 0, away = 0, league = 0, season = 0;
  };
  struct Extra {  // a match's reference data
    std::vector<world::PastMatch> meetings;
    std::array<std::vector<world::PastMatch>, 2> form;
    world::GoalTiming timing;
    world::Lineups lineups;
    int season = 0;
  };

  void run();
  std::string path_for(const Task& t, const std::map<std::string, Ref>& refs);
  void apply(const Result& r);
  void apply_response(const Result& r);  // may throw json::exception on mistyped fields
  void apply_fixtures(const json& response, int64_t at, bool live_list);
  void apply_captures(const std::string& id, const std::vector<Capture>& caps, bool in_play, bool first_half);
  size_t book_index(const std::string& name);
  void publish_demand(int64_t now_ms);
  void note_problem(Outcome o, int64_t at);
  int64_t wall() const;

  GatewayOptions opts_;
  Client client_;
  Scheduler sched_;  // fetch thread only

  // Shared between the fetch thread and advance().
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::deque<Result> inbox_;
  Demand demand_;
  std::map<std::string, Ref> refs_;
  long quota_limit_ = 0, quota_remaining_ = -1;  // -1: not known yet
  bool day_toggle_ = false;                      // the day list alternates today and tomorrow

  // The world lock's side (advance and the readers).
  int64_t now_ = 0;
  std::map<std::string, world::MatchState> matches_;
  std::map<std::string, Extra> extra_;
  std::set<std::string> dropped_;  // in play here, but no longer in the provider's live list
  std::shared_ptr<const world::Catalog> catalog_;
  int64_t updated_at_ = 0;
  std::string problem_;
  bool quota_spent_ = false;
  bool no_key_ = false;

  std::thread thread_;
};

// The Source for --source api-football (base, key, leagues and budget from the configuration).
std::unique_ptr<world::Source> make_source(const Config& c);

// The problem text the viewer shows for what the provider last said; empty: none.
std::string problem_text(Outcome o, int64_t data_at_ms);

}  // namespace ds::upstream
