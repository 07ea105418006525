// Black-box tests of what keeps a web page, a silent peer or a burst of password checks from
// reaching or stalling the service: one path for every decision, the Host check, JSON for
// state-changing bodies, the feed's idle and close waits, pongs under the queue bound, and the
// hashing pool. Each test starts its own service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <array>
#include <thread>

#include "blackbox_support.hpp"

using bb::json;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kMatches = "/api/prognova/matches?status=NS&pageSize=1";

// A WebSocket upgrade on a raw socket that then does nothing unless told: neither reads nor
// answers pings. The handshake reply is read whole.
int raw_upgrade(int port, const std::string& token, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  bb::set_timeouts(fd, 5000);
  const std::string req = "GET /ws/feed" + (token.empty() ? std::string() : "?token=" + token) +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return -1;
  }
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head.push_back(c);
  if (head.rfind("HTTP/1.1 101", 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Polls until the service answers a plain request with something other than 503, or `max_ms` pass.
// Returns how long that took, or -1.
int ms_until_served(int port, int max_ms) {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(max_ms)) {
    try {
      if (bb::request(port, "GET", kMatches).status != 503)
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    } catch (const std::exception&) {
    }
    usleep(250'000);
  }
  return -1;
}

// Server frames (unmasked) read from a raw socket until it ends or `max_ms` pass: their opcodes
// and payloads.
std::vector<std::pair<int, std::string>> read_frames(int fd, int max_ms) {
  std::vector<std::pair<int, std::string>> out;
  std::string buf;
  bb::set_timeouts(fd, 200);
  const auto end = Clock::now() + std::chrono::milliseconds(max_ms);
  char chunk[4096];
  while (Clock::now() < end) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (n > 0) buf.append(chunk, static_cast<size_t>(n));
    for (;;) {
      if (buf.size() < 2) break;
      size_t len = static_cast<unsigned char>(buf[1]) & 0x7F, head = 2;
      if (len == 126) {
        if (buf.size() < 4) break;
        len = (static_cast<unsigned char>(buf[2]) << 8) | static_cast<unsigned char>(buf[3]);
        head = 4;
      }
      if (buf.size() < head + len) break;
      out.emplace_back(buf[0] & 0x0F, buf.substr(head, len));
      buf.erase(0, head + len);
    }
  }
  return out;
}

std::string masked_ping(const std::string& payload) {
  std::string f = {static_cast<char>(0x89), static_cast<char>(0x80 | payload.size())};
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  f.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i & 3]));
  return f;
}

// ------------------------------------------------------------------ one path

// The test controls' refusal of browser requests and their routes see the same path: no
// spelling of /__test/faults gets a page's request to it. A fault that got in would fail the
// next request of the matches list.
TEST(OnePath, NoSpellingOfATestPathSkipsTheBrowserRefusal) {
  bb::ServerProcess srv({"--matches", "40", "--test-controls", "--rate-limit", "0"});
  const std::string tok = bb::login(srv.port());
  const std::string fault = json{{"path", "/api/prognova/matches"}, {"status", 500}, {"count", 1}}.dump();
  const std::map<std::string, std::string> page = {{"Origin", "http://evil.example"}};
  const std::map<std::string, std::string> text = {{"Content-Type", "text/plain"}};
  const std::map<std::string, std::string> empty_origin = {{"Origin", ""}};  // present is enough
  struct Case {
    const char* target;
    std::map<std::string, std::string> headers;
    int want;
  } cases[] = {
      {"/__test/faults", page, 403},          {"//__test/faults", page, 403},
      {"/__test//faults", page, 403},         {"/%2F__test/faults", page, 403},
      {"//__test/faults", text, 415},         {"/./__test/faults", page, 404},
      {"/api/../__test/faults", page, 404},   {"/%2e%2e/__test/faults", page, 404},
      {"/x/%2E%2E/__test/faults", page, 404}, {"/__test/faults/.", page, 404},
      {"/__test/faults", empty_origin, 403},
  };
  for (const auto& c : cases) {
    auto r = bb::request(srv.port(), "POST", c.target, fault, "", c.headers);
    EXPECT_EQ(r.status, c.want) << c.target;
    EXPECT_EQ(r.code(), c.want) << c.target << ": the usual envelope";
    EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS", "", tok).status, 200)
        << c.target << " injected a fault";
  }
  // A plain client still reaches them, and doubled slashes elsewhere still route.
  EXPECT_EQ(bb::request(srv.port(), "POST", "//__test/faults/clear", "{}").status, 200);
  EXPECT_EQ(bb::request(srv.port(), "GET", "//api/prognova//matches/?status=NS", "", tok).status, 200);
}

// ------------------------------------------------------------------ Host

TEST(HostCheck, OnlyLoopbackNamesTheListenHostAndThePublicBase) {
  bb::ServerProcess srv({"--matches", "40", "--test-controls"});
  const std::string port = std::to_string(srv.port());
  struct Case {
    std::string host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:" + port, true},
      {"127.0.0.1", true},
      {"localhost:" + port, true},
      {"LOCALHOST", true},
      {"[::1]:" + port, true},
      {"zentro.test", false},
      {"evil.example", false},
      {"evil.example:" + port, false},
      {"127.0.0.1.evil.example", false},
      {"localhost:abc", false},
      {"localhost.:" + port, false},
      {"[::1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    for (const std::string& target : {kMatches, std::string("/__test/state")}) {
      auto r = bb::request(srv.port(), "GET", target, "", "", {{"Host", c.host}});
      if (c.allowed) {
        EXPECT_NE(r.status, 421) << c.host << " " << target;
      } else {
        EXPECT_EQ(r.status, 421) << c.host << " " << target;
        EXPECT_EQ(r.code(), 421) << c.host;
        EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u) << c.host;
      }
    }
  }
  // The feed's upgrade too.
  const int fd = bb::connect_raw(srv.port());
  bb::set_timeouts(fd, 3000);
  const std::string up =
      "GET /ws/feed HTTP/1.1\r\nHost: evil.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  ASSERT_EQ(send(fd, up.data(), up.size(), MSG_NOSIGNAL), static_cast<ssize_t>(up.size()));
  char head[64] = {};
  ASSERT_GT(recv(fd, head, sizeof head - 1, 0), 12);
  EXPECT_EQ(std::string(head).substr(0, 12), "HTTP/1.1 421");
  close(fd);

  // The host of the public base (the name callers use for a deployment) is accepted too.
  bb::ServerProcess named({"--matches", "40", "--public-base", "http://Zentro.Test:9000/"});
  for (const auto& [host, want] :
       {std::pair<std::string, int>{"zentro.test:9000", 401}, {"ZENTRO.TEST", 401}, {"evil.example", 421}})
    EXPECT_EQ(bb::request(named.port(), "GET", kMatches, "", "", {{"Host", host}}).status, want) << host;
}

// ------------------------------------------------------------------ JSON bodies

// A page of any site may POST text or a form here without asking; only JSON needs a preflight
// (which this service does not grant to other origins). So state-changing bodies must be JSON,
// except the avatar upload and the checkout page's own form buttons.
TEST(BodyTypes, StateChangingBodiesMustBeJson) {
  bb::ServerProcess srv({"--matches", "40", "--rate-limit", "0"});
  const std::string tok = bb::login(srv.port());
  auto account = [](const std::string& name) {
    return json{{"username", name}, {"password", "secret123"}, {"termsAccepted", true}}.dump();
  };
  struct Case {
    const char* what;
    std::string method, target, body, type;
    bool with_token;
    int want;
  } cases[] = {
      {"register as text", "POST", "/api/prognova/auth/register", account("pagemade"), "text/plain", false, 415},
      {"register as a form", "POST", "/api/prognova/auth/register", account("pagemade"),
       "application/x-www-form-urlencoded", false, 415},
      {"register without a type", "POST", "/api/prognova/auth/register", account("pagemade"), "", false, 415},
      {"login as text", "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})",
       "text/plain;charset=UTF-8", false, 415},
      {"order as text", "POST", "/api/prognova/orders", "{}", "text/plain", true, 415},
      {"avatar as text", "POST", "/api/prognova/users/me/avatar", "x", "text/plain", true, 415},
      {"checkout as text", "POST", "/checkout/none/pay", "a=1", "text/plain", false, 415},
      {"checkout as its form", "POST", "/checkout/none/pay", "a=1", "application/x-www-form-urlencoded", false, 404},
      {"register as JSON with a charset", "POST", "/api/prognova/auth/register", account("pagemade"),
       "Application/JSON; charset=utf-8", false, 200},
      {"bodiless logout (the viewer's relay sends no type)", "POST", "/api/prognova/auth/logout", "", "", true, 200},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> h;
    if (!c.type.empty() || !c.body.empty()) h["Content-Type"] = c.type;
    auto r = bb::request(srv.port(), c.method, c.target, c.body, c.with_token ? tok : "", h);
    EXPECT_EQ(r.status, c.want) << c.what << ": " << r.body.substr(0, 200);
  }
  // "pagemade" was made once, by the JSON request: the refused ones made nothing.
  EXPECT_EQ(
      bb::request(srv.port(), "POST", "/api/prognova/auth/login", R"({"account":"pagemade","password":"secret123"})")
          .status,
      200);
}

// ------------------------------------------------------------------ feed sockets

// Upgrades that say nothing hold connections: without a token the service says why and closes,
// then waits a bounded time for the peer's close; with one, a peer silent for the idle time is
// pinged, told we close, and dropped. Either way the service serves again.
TEST(FeedWaits, SilentUpgradesDoNotHoldTheConnectionCap) {
  struct Case {
    const char* what;
    bool token;
    std::vector<std::string> args;
  } cases[] = {
      {"no token: told why, then the close wait (5 s)", false, {}},
      {"valid token: the idle time (1 s), then the close wait", true, {"--feed-idle-ms", "1000"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--matches", "40", "--max-connections", "50"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    bb::ServerProcess srv(args);
    const std::string tok = c.token ? bb::login(srv.port()) : "";
    std::vector<int> held;
    for (int i = 0; i < 50; ++i) {
      const int fd = raw_upgrade(srv.port(), tok);
      ASSERT_GE(fd, 0) << c.what << ": upgrade " << i;
      held.push_back(fd);
    }
    usleep(100'000);
    EXPECT_EQ(bb::request(srv.port(), "GET", kMatches).status, 503) << c.what << ": the cap is reached";
    EXPECT_GE(ms_until_served(srv.port(), 12000), 0) << c.what << ": still 503 after 12 s";
    for (int fd : held) close(fd);
  }
}

TEST(FeedWaits, ASilentPeerIsPingedThenClosedOneThatAnswersStays) {
  bb::ServerProcess srv({"--matches", "40", "--feed-idle-ms", "1000", "--rate-limit", "0"});
  const std::string tok = bb::login(srv.port());
  const int fd = raw_upgrade(srv.port(), tok);
  ASSERT_GE(fd, 0);
  bb::WsClient answering(srv.port(), tok);
  answering.send({{"op", "sub"}, {"ids", {"x"}}});
  // Reading answers the service's pings (the client library does it, as a browser does).
  const auto until = Clock::now() + std::chrono::milliseconds(3000);
  while (Clock::now() < until && !answering.closed()) answering.next_within(200);
  EXPECT_FALSE(answering.closed()) << "a peer that answers pings stays";

  const auto frames = read_frames(fd, 4000);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].first, 0x9) << "first a ping";
  EXPECT_EQ(frames.back().first, 0x8) << "then a close";
  ASSERT_GE(frames.back().second.size(), 2u);
  EXPECT_EQ(
      (static_cast<unsigned char>(frames.back().second[0]) << 8) | static_cast<unsigned char>(frames.back().second[1]),
      1001);
  close(fd);
}

// A peer that pings and never reads: the pongs wait in its queue and count against its bound
// like feed frames do, so it is dropped instead of growing the service's memory.
TEST(FeedWaits, PongsCountAgainstTheQueueBound) {
  bb::ServerProcess srv({"--matches", "40", "--rate-limit", "0"});
  const std::string tok = bb::login(srv.port());
  const int fd = raw_upgrade(srv.port(), tok, 4096);
  ASSERT_GE(fd, 0);
  // 7.6 MB of pongs: more than the socket buffers and the queue bound (4096 frames) hold.
  constexpr int kPings = 60000;
  const std::string ping = masked_ping(std::string(125, 'p'));
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += ping;
  int sent = 0;
  while (sent < kPings) {
    if (send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst.size())) break;
    sent += 100;
  }
  size_t pongs = 0;
  for (const auto& [op, payload] : read_frames(fd, 8000))
    if (op == 0xA) ++pongs;
  EXPECT_LT(pongs, static_cast<size_t>(kPings)) << "every pong was kept for a reader that did not read";
  EXPECT_EQ(bb::request(srv.port(), "GET", kMatches).status, 401) << "still serving";
  close(fd);
}

// ------------------------------------------------------------------ password hashing

// Password checks hash on their own pool: while a burst of logins hashes, a request that needs
// the store lane (any route) is answered at once, not after the burst.
TEST(Hashing, ABurstOfLoginsDoesNotHoldUpOtherRequests) {
  bb::ServerProcess srv({"--matches", "40"});
  const std::string tok = bb::login(srv.port());
  constexpr int kLogins = 12;
  std::vector<std::thread> burst;
  std::atomic<int> logged_in{0};
  const auto start = Clock::now();
  for (int i = 0; i < kLogins; ++i)
    burst.emplace_back([&] {
      if (bb::request(srv.port(), "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})")
              .status == 200)
        ++logged_in;
    });
  usleep(50'000);  // the logins are in
  const auto asked = Clock::now();
  EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS", "", tok).status, 200);
  const auto answered = Clock::now();
  for (auto& t : burst) t.join();
  const auto done = Clock::now();
  EXPECT_EQ(logged_in.load(), kLogins);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(answered - asked).count();
  const auto burst_ms = std::chrono::duration_cast<std::chrono::milliseconds>(done - start).count();
  EXPECT_LT(waited * 4, burst_ms) << "the list waited " << waited << " ms of a " << burst_ms << " ms burst";
}

TEST(Hashing, AFullHashingQueueAnswers503WithRetryAfter) {
  bb::ServerProcess srv({"--matches", "40", "--rate-limit", "0", "--hash-queue", "1"});
  constexpr int kLogins = 12;
  std::vector<bb::Reply> replies(kLogins);
  std::vector<std::thread> burst;
  for (int i = 0; i < kLogins; ++i)
    burst.emplace_back([&, i] {
      replies[i] =
          bb::request(srv.port(), "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})");
    });
  for (auto& t : burst) t.join();
  int ok = 0, busy = 0;
  for (const auto& r : replies) {
    if (r.status == 200) ++ok;
    if (r.status == 503) {
      ++busy;
      EXPECT_EQ(r.code(), 503);
      EXPECT_EQ(r.headers.count("retry-after") ? r.headers.at("retry-after") : "", "1");
    }
  }
  EXPECT_EQ(ok + busy, kLogins) << "nothing else";
  EXPECT_GE(ok, 1);
  EXPECT_GE(busy, 1) << "at most the threads and one waiting check are taken at once";
}

// Registrations count against the per-address limit of password attempts (each costs a hash),
// and so do invalid ones: the 61st attempt in a minute waits, whatever it is.
TEST(Hashing, RegistrationsCountAgainstTheAttemptLimit) {
  bb::ServerProcess srv({"--matches", "40"});
  const std::string bad = json{{"username", "x"}, {"password", "secret123"}, {"termsAccepted", true}}.dump();
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(bb::request(srv.port(), "POST", "/api/prognova/auth/register", bad).code(), 1005) << i;
  auto r = bb::request(srv.port(), "POST", "/api/prognova/auth/register", bad);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.headers.count("retry-after"), 1u);
  EXPECT_EQ(bb::request(srv.port(), "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})")
                .status,
            429)
      << "one limit for both";
}

}  // namespace
