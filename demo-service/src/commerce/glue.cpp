// Wires commerce and the update server into the service: match facts from the world
// (whichever source it is), options from the command line.
#include <memory>

#include "commerce/routes.hpp"
#include "routes/routes.hpp"
#include "updates/routes.hpp"

namespace ds {

namespace {

commerce::MatchInfo from_world(const world::MatchState& m) {
  using S = commerce::MatchInfo::State;
  commerce::MatchInfo i;
  i.id = m.id;
  i.home = m.home_name, i.home_i18n = m.home_name_i18n;
  i.away = m.away_name, i.away_i18n = m.away_name_i18n;
  i.league = m.league_name, i.league_i18n = m.league_name_i18n;
  i.kickoff_ms = m.kickoff;
  switch (m.phase) {
    case world::Phase::NS:
      i.state = S::Upcoming;
      break;
    // Past the kick-off time without confirmation: no longer sold.
    case world::Phase::Unconfirmed:
    case world::Phase::First:
    case world::Phase::Half:
    case world::Phase::Second:
    case world::Phase::Extra:
    case world::Phase::Break:
      i.state = S::Live;
      break;
    case world::Phase::Finished:
      i.state = S::Finished;
      break;
    case world::Phase::Cancelled:
    case world::Phase::Postponed:
      i.state = S::Postponed;
      break;
  }
  i.home_goals = m.gh, i.away_goals = m.ga;
  i.ht_home = m.hth, i.ht_away = m.hta;
  i.corners = m.st[0].corners + m.st[1].corners;
  i.cards = m.st[0].yellow + m.st[0].red + m.st[1].yellow + m.st[1].red;
  return i;
}

}  // namespace

void register_commerce_routes(Router& r, Services& s) {
  commerce::Options opt;
  opt.payment_ttl_ms = s.cfg.payment_ttl_ms;
  opt.review_ms = s.cfg.refund_review_ms;
  opt.generate = s.world.simulation() != nullptr;
  opt.public_base = [&s] { return s.cfg.public_base; };
  auto lookup = [&s](const std::string& id) -> std::optional<commerce::MatchInfo> {
    auto lock = s.world_lock();
    s.tick();
    const world::MatchState* m = s.world.find(id);
    if (!m) return std::nullopt;
    return from_world(*m);
  };
  // Owned by the route handlers, which live as long as the router.
  auto c = std::make_shared<commerce::Commerce>(s.store, std::move(opt), lookup);
  c->ensure_schema();
  // The world thread must not wait for SQLite: the facts are written on the store lane.
  s.world.on_leave = [c, &s](const world::MatchState& m) {
    s.run_on_store([c, info = from_world(m)] { c->keep_result(info); });
  };
  commerce::register_routes(r, c);
}

void register_update_routes(Router& r, Services& s) {
  updates::register_routes(r, std::make_shared<updates::UpdateServer>(s.cfg.updates_dir));
}

}  // namespace ds
