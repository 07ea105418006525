#pragma once
// Where the matches come from: the simulation or a data provider. The routes, the replies and
// the feed read matches only through this interface. Every member is called with the service's
// world lock held (Services::world_lock), from request handlers and from the world thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state.hpp"

namespace ds::world {

class World;

// What the source endpoint tells the viewer about the world it shows.
struct SourceInfo {
  struct Quota {
    int64_t limit = 0, remaining = 0;  // requests a day
  };
  std::string kind;         // "simulated" or "provider"
  std::string name;         // shown to the user
  std::string attribution;  // the provider's credit line; empty: none
  int64_t updated_at = 0;   // last successful refresh (ms); 0: never
  std::optional<Quota> quota;
  std::string problem;  // what is wrong, in plain Chinese; empty: nothing
};

class Source {
 public:
  virtual ~Source() = default;

  // Brings the matches up to time now_ms and fires the notifications below for what changed.
  // Never waits on the network: a provider applies what its own threads fetched.
  virtual void advance(int64_t now_ms) = 0;
  // The time of the last advance (ms).
  virtual int64_t now() const = 0;

  // A match by id, or null. Valid until the next advance.
  virtual const MatchState* find(const std::string& id) const = 0;
  // Every match the source holds now, in no particular order. Valid until the next advance.
  virtual std::vector<const MatchState*> matches() const = 0;

  // Reference data of a match; empty when the source has none (never invented for a real match).
  // Past meetings of the two clubs, newest first.
  virtual std::vector<PastMatch> meetings(const MatchState& m) const = 0;
  // A side's (0 home, 1 away) last matches, newest first.
  virtual std::vector<PastMatch> recent_form(const MatchState& m, int side) const = 0;
  // Goals by minute band over each club's last `window` matches.
  virtual GoalTiming goal_timing(const MatchState& m, int window) const = 0;
  virtual Lineups lineups(const MatchState& m) const = 0;
  // The pre-match brief; a provider has none.
  virtual std::vector<IntelItem> intel(const MatchState&) const { return {}; }

  virtual SourceInfo info() const = 0;

  // The simulation behind this source (for the test controls), or null.
  virtual World* simulation() { return nullptr; }

  // Notifications, set by the service, fired only from inside advance (or a test control).
  // A match's score, status, clock or events changed (after the change).
  std::function<void(const MatchState&)> on_live;
  // A new capture of book (index into m.catalog->books) and market (into ->markets).
  std::function<void(const MatchState&, int book, int market, const Snap&)> on_odds;
  // A match's final state, just before the source forgets it.
  std::function<void(const MatchState&)> on_leave;
  // Whether anyone watches a match (subscribed on the feed): odds notifications of other matches
  // may be skipped, and a provider spends its requests on these first.
  std::function<bool(const std::string&)> wants_odds;
};

}  // namespace ds::world
