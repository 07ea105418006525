#pragma once
// A demo service for a fuzz target's inputs: an in-memory store, a small
// world at a fixed start, every route with test controls on, and a caller on
// loopback. The bearer token "fuzz" stands for the demo account, so inputs
// need no real login (and a logout in one input cannot lock out the next).
#include <cstdlib>
#include <memory>
#include <string>

#include "routes/routes.hpp"
#include "services.hpp"

namespace ds::fuzz {

struct Harness {
  Config cfg = [] {
    Config c;
    c.matches = 6;  // enough for every phase; fewer matches keep list replies small
    c.rate_limit = 0;  // the limiter would answer every later input with 429
    c.test_controls = true;
    c.start_ms = 1780315200000;  // 2026-06-01T12:00:00Z
    return c;
  }();
  Services services{cfg};
  Router router;
  int64_t demo = 0;
  std::string live_match, upcoming_match;

  Harness() {
    services.auth.seed_account("demo", "demo@zentrovia.example", cfg.demo_password);
    demo = *services.auth.resolve(services.auth.login("demo", cfg.demo_password).access);
    router.resolve_token = [this](const std::string& t) -> std::optional<int64_t> {
      if (t == "fuzz") return demo;
      return services.auth.resolve(t);
    };
    router.now_ms = [this] { return services.clock.now(); };
    router.faults = &services.faults;
    router.test_controls = true;
    services.feed_burst = [](const std::string&, int, int) { return true; };
    register_all_routes(router, services);
    services.tick();
    for (const auto* m : services.world.matches()) {
      if (m->live() && live_match.empty()) live_match = m->id;
      if (m->phase == world::Phase::NS && upcoming_match.empty()) upcoming_match = m->id;
    }
  }

  uint64_t dispatched() const {
    return router.dispatched(Access::Public) + router.dispatched(Access::Account) +
           router.dispatched(Access::LoopbackTest);
  }

  static std::string media_type(const Request& req) {
    std::string t = req.header("content-type");
    t = t.substr(0, t.find(';'));
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto a = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, e - a + 1);
  }

  // Handles one request; the reply must be a well-formed answer, and what a browser page could
  // send never reaches a test control: not with an Origin, not as a preflight, not as text or a
  // form, and nothing at all reaches a handler under a Host that is not this service's.
  Response handle(const Request& req) {
    const uint64_t tests_before = router.dispatched(Access::LoopbackTest), all_before = dispatched();
    Response r = settle(router.handle(req));
    services.faults.clear();  // a fault injected by one input would decide the next one's answer
    const bool test_reached = router.dispatched(Access::LoopbackTest) != tests_before;
    const bool page = req.headers.count("origin") || req.method == "OPTIONS" ||
                      (req.method != "GET" && req.method != "HEAD" && media_type(req) != "application/json");
    if (test_reached && page) std::abort();
    if (auto host = req.headers.find("host"); host != req.headers.end() && !router.host_allowed(host->second))
      if (dispatched() != all_before || r.status != 421) std::abort();
    if (r.status < 100 || r.status > 599) std::abort();
    if (r.content_type.rfind("application/json", 0) == 0 && req.method != "HEAD") {
      // Validating without building the document keeps big data replies cheap;
      // only envelopes small enough to be errors are read for their code.
      if (!json::accept(r.body)) std::abort();
      if (r.body.size() <= 4096) {
        json env = json::parse(r.body);
        if (env.is_object() && env.contains("code") && !env["code"].is_number_integer()) std::abort();
      }
    }
    return r;
  }

  // "{live}" and "{upcoming}" name a match of the world in that phase (ids are
  // slot numbers no input could guess).
  std::string expand(std::string_view text) const {
    std::string p(text);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{live}", live_match}, {"{upcoming}", upcoming_match}}) {
      for (auto at = p.find(key); at != std::string::npos; at = p.find(key, at + value.size())) p.replace(at, key.size(), value);
    }
    return p;
  }

  // Every password check costs an Argon2 hash (about 0.1 s): those two routes
  // would take most of the run, so they are left to the unit and black-box tests.
  static bool hashes_passwords(const std::string& path) {
    const std::string p = normal_path(path).value_or(path);
    return p.ends_with("/auth/login") || p.ends_with("/auth/register");
  }

  // A clock advance replays the world over the skipped time: a simulated day
  // costs tens of milliseconds under the sanitizers, and the run came to a few
  // inputs a second; even advances of a few minutes took most of the run's
  // time in the odds model. That is simulation, not input handling (the unit
  // tests cover it), so advances past a minute are left out; short and
  // out-of-range ones stay.
  static bool replays_world(const Request& req) {
    if (!normal_path(req.path).value_or(req.path).ends_with("/clock/advance")) return false;
    const json b = json::parse(req.body, nullptr, false);
    if (!b.is_object() || !b.contains("minutes") || !b["minutes"].is_number()) return false;
    const double minutes = b["minutes"].get<double>();
    return minutes > 1 && minutes <= 24 * 60;
  }
};

// Inputs leave state behind (orders, wallets, a clock moved on, odds histories
// of the days it skipped), and a service that carried it for millions of inputs
// answered a few hundred a second with a heap of a gigabyte. A fresh service
// every so many inputs keeps both bounded; building one costs two password
// hashes (well under a second).
inline constexpr int kInputsPerService = 20000;

inline Harness& harness() {
  static std::unique_ptr<Harness> h;
  static int served = 0;
  if (!h || ++served > kInputsPerService) {
    h.reset();
    h = std::make_unique<Harness>();
    served = 1;
  }
  return *h;
}

}  // namespace ds::fuzz
