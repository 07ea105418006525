// zentrovia-demo-service: the local stand-in for the viewer's service.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "routes/routes.hpp"
#include "server.hpp"

namespace {

// Serves both --help, which exits with 0, and a bad option, which exits with 2. The defaults in
// this text are typed by hand and not read from ds::Config, so a changed default has to be changed
// here too.
void usage() {
  std::cout << "usage: zentrovia-demo-service [options]\n"
               "  --host ADDR          listen address (default 127.0.0.1)\n"
               "  --port N             port (default 8787; 0 picks a free one)\n"
               "  --source KIND        where the matches come from: sim (default) or api-football\n"
               "  --upstream-base URL  the provider's address (default https://v3.football.api-sports.io)\n"
               "  --upstream-key-file PATH  file holding the provider key (else the environment's\n"
               "                       ZENTRO_UPSTREAM_KEY; never give the key itself on the command line)\n"
               "  --upstream-leagues LIST  league ids to follow, as 39,140 (default: all the plan gives)\n"
               "  --upstream-budget N  provider requests a day (default: the plan's daily limit)\n"
               "  --seed N             world seed (default 20240601)\n"
               "  --speed X            simulated minutes per real minute (default 1)\n"
               "  --db PATH            SQLite file, or :memory: (default :memory:)\n"
               "  --matches N          matches in the rolling 18-hour window (default 160)\n"
               "  --token-ttl S        access token lifetime in seconds (default 3600)\n"
               "  --rate-limit N       requests per minute per token, 0 = off (default 1200)\n"
               "  --start ISO|MS       simulated start time (default now)\n"
               "  --demo-password PW   password of the seeded account \"demo\" (default demo12345)\n"
               "  --test-controls      enable /__test/* (loopback callers only)\n"
               "  --updates-dir DIR    release directory served under /update/viewer-cn/\n"
               "  --payment-ttl S      card payments and recharges expire after S seconds (default 900)\n"
               "  --refund-review-ms N each refund review step takes N ms (default 20000)\n"
               "  --max-connections N  open HTTP and feed connections at most (default 10000)\n"
               "  --io-threads N       socket threads (default: one per core the process may run on)\n"
               "  --feed-round-ms N    a feed socket's waiting messages leave together at most this often (default 40)\n"
               "  --feed-idle-ms N     a feed peer silent this long (pings and pongs count) is closed (default 60000)\n"
               "  --feed-queue-limit N frames waiting for a slow feed reader before it is dropped (default 4096)\n"
               "  --hash-queue N       password checks waiting for the hashing threads, then 503 (default 32)\n"
               "  --public-base URL    the address callers use, as http://name:port (default: the listen address)\n";
}

// A value without a '-' is taken as milliseconds since 1970, anything else as a date and time in
// UTC: "1970-01-02T00:00:00" is 86400 seconds and gives 86400000. An empty value goes to the date
// branch and is refused there.
int64_t parse_start(const std::string& v) {
  if (!v.empty() && v.find('-') == std::string::npos) return std::stoll(v);
  // Zeroed first, because strptime() fills just the fields its format names.
  std::tm tm{};
  if (!strptime(v.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) throw std::invalid_argument("bad --start");
  // timegm() reads the fields as UTC; mktime() would shift the start by the machine's time zone.
  return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// The host of an http(s) base address ("http://name:port/..." gives "name"); empty when it is none.
std::string host_of(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos || (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0))
    return {};
  const std::string rest = url.substr(scheme + 3);
  const std::string authority = rest.substr(0, rest.find('/'));
  // A user part is refused: in "user:pw@name" the cut at the first ':' below would return "user"
  // as the host.
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  // An IPv6 address keeps its brackets, since its own colons must not be taken for the port:
  // "[::1]:8787" gives "[::1]". With no closing bracket, npos + 1 wraps to 0 and the result is
  // empty, which means no host.
  if (authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

// Compares the text alone and looks nothing up. The IPv6 form is the bare "::1", without brackets.
bool loopback_host(const std::string& h) {
  return h == "127.0.0.1" || h == "::1" || h == "localhost" || h.rfind("127.", 0) == 0;
}

}  // namespace

// Exit codes: 0 after --help or when the server's run ends normally, 2 for an option or demo
// password that is refused, 1 when starting or serving throws.
int main(int argc, char** argv) {
  ds::Config cfg;
  std::string public_base;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Takes the argument after the option and moves i onto it, so the loop's own ++i steps past
      // both: with "--port 9000" at i = 1 it returns argv[2] and the loop goes on at 3. Call it
      // once per option.
      auto val = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument("missing value for " + a);
        return argv[++i];
      };
      if (a == "--help" || a == "-h") { usage(); return 0; }
      else if (a == "--host") cfg.host = val();
      else if (a == "--port") cfg.port = std::stoi(val());
      else if (a == "--source") cfg.source = val();
      else if (a == "--upstream-base") cfg.upstream_base = val();
      else if (a == "--upstream-key-file") cfg.upstream_key_file = val();
      else if (a == "--upstream-leagues") cfg.upstream_leagues = val();
      else if (a == "--upstream-budget") cfg.upstream_budget = std::stol(val());
      else if (a == "--seed") cfg.seed = std::stoull(val());
      else if (a == "--speed") cfg.speed = std::stod(val());
      else if (a == "--db") cfg.db = val();
      else if (a == "--matches") cfg.matches = std::stoi(val());
      else if (a == "--token-ttl") cfg.token_ttl = std::stoi(val());
      else if (a == "--rate-limit") cfg.rate_limit = std::stoi(val());
      else if (a == "--start") cfg.start_ms = parse_start(val());
      else if (a == "--demo-password") cfg.demo_password = val();
      else if (a == "--test-controls") cfg.test_controls = true;
      else if (a == "--updates-dir") cfg.updates_dir = val();
      else if (a == "--payment-ttl") cfg.payment_ttl_ms = static_cast<int64_t>(std::stod(val()) * 1000);
      else if (a == "--refund-review-ms") cfg.refund_review_ms = std::stoll(val());
      else if (a == "--max-connections") cfg.max_connections = std::stoul(val());
      else if (a == "--io-threads") cfg.io_threads = std::stoi(val());
      else if (a == "--feed-round-ms") cfg.feed_round_ms = std::stoi(val());
      else if (a == "--feed-idle-ms")
        cfg.feed_idle_ms = std::stoi(val());
      else if (a == "--feed-queue-limit")
        cfg.feed_queue_limit = std::stoul(val());
      else if (a == "--hash-queue")
        cfg.hash_queue = std::stoul(val());
      else if (a == "--public-base")
        public_base = val();
      else throw std::invalid_argument("unknown option " + a);
    }
    // Checked once after the loop, so the order of options does not matter. The payment lifetime
    // is already in whole milliseconds here: 0.0005 seconds was cut to 0 and is refused. An empty
    // league list passes, and a given public base must yield a host because allow_host() needs it
    // below.
    if (cfg.port < 0 || cfg.port > 65535 || cfg.speed <= 0 || cfg.speed > 10000 || cfg.token_ttl < 1 ||
        cfg.matches < 4 || cfg.payment_ttl_ms < 1 || cfg.refund_review_ms < 0 || cfg.io_threads < 0 ||
        cfg.io_threads > 64 || cfg.feed_round_ms < 0 || cfg.feed_round_ms > 1000 || cfg.feed_idle_ms < 200 ||
        cfg.feed_queue_limit < 1 || (cfg.source != "sim" && cfg.source != "api-football") || cfg.upstream_budget < 0 ||
        cfg.upstream_leagues.find_first_not_of("0123456789,") != std::string::npos || (!public_base.empty() && host_of(public_base).empty()))
      throw std::invalid_argument("option out of range");
  } catch (const std::exception& e) {
    std::cerr << "zentrovia-demo-service: " << e.what() << "\n";
    usage();
    return 2;
  }
  // Not fatal: the service starts without the controls. This has to come before the configuration
  // is handed to the services and the router, so that both see the settled value.
  if (cfg.test_controls && !loopback_host(cfg.host)) {
    std::cerr << "zentrovia-demo-service: --test-controls needs a loopback --host; disabled\n";
    cfg.test_controls = false;
  }
  try {
    // Declared before the router and the server, which keep references and pointers into it;
    // locals are destroyed in reverse order, so it outlives both.
    ds::Services services(cfg);
    // An empty string means no problem. The check runs before the account is seeded, and the
    // default password goes through it too.
    if (auto p = ds::Auth::password_problem(cfg.demo_password); !p.empty()) {
      std::cerr << "zentrovia-demo-service: --demo-password is too weak (letters and digits, 6+)\n";
      return 2;
    }
    services.auth.seed_account("demo", "demo@zentrovia.example", cfg.demo_password);
    ds::Router router;
    // Without this hook the router finds no account for a token and answers 401 on every account
    // route.
    router.resolve_token = [&services](const std::string& t) { return services.auth.resolve(t); };
    router.limiter = &services.limiter;
    router.faults = &services.faults;
    router.test_controls = cfg.test_controls;
    ds::register_all_routes(router, services);
    ds::Server server(services, router);
    std::string host = cfg.host == "localhost" ? "127.0.0.1" : cfg.host;
    // The returned port is the one to show and to build addresses from, since --port 0 leaves the
    // choice to the system. That is why the public base is set after this call.
    int port = server.listen(host, cfg.port);
    // An IPv6 address needs brackets in a URL, or its last group would read as the port: "::1"
    // becomes "[::1]".
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    services.cfg.public_base =
        !public_base.empty()
            ? public_base
            : "http://" + (host == "0.0.0.0" ? std::string("127.0.0.1") : shown) + ":" + std::to_string(port);
    while (services.cfg.public_base.ends_with('/')) services.cfg.public_base.pop_back();
    // Requests name one of these hosts (or a loopback name) in their Host header.
    router.allow_host(host);
    // Without this, callers using the name given with --public-base would get 421. A host already
    // in the list is not added twice.
    router.allow_host(host_of(services.cfg.public_base));
    // std::endl flushes, so a script reading this output through a pipe sees the address before
    // run() starts.
    std::cout << "zentrovia-demo-service listening on http://" << shown << ":" << port << ds::kApi
              << " (feed ws://" << shown << ":" << port << "/ws/feed)" << std::endl;
    // The default demo password is public (README); a chosen one is not echoed.
    std::cout << "demo account: demo / "
              << (cfg.demo_password == ds::Config{}.demo_password ? cfg.demo_password : "(from --demo-password)")
              << std::endl;
    if (cfg.test_controls) std::cout << "test controls enabled at /__test/" << std::endl;
    // Routes, hosts and hooks have to be in place by now: the router changes its tables without a
    // lock.
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "zentrovia-demo-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
