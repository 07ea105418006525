// Black-box tests of the limits that keep one caller from hurting the others: header and body
// sizes, the connection cap, password attempts per address, and feed connections that end with
// their token. Each starts its own server.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>

#include "blackbox_support.hpp"

using bb::json;

namespace {

TEST(Limits, HeaderAndBodySizesPerRoute) {
  bb::ServerProcess srv({"--matches", "40", "--rate-limit", "0"});
  const std::string tok = bb::login(srv.port());
  auto big_json = [](size_t n) { return json{{"account", "demo"}, {"password", std::string(n, 'x')}}.dump(); };
  std::string png(8, '\0');
  png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1536 * 1024, 'p');  // 1.5 MiB
  const std::string multipart =
      "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      png + "\r\n--b0--\r\n";
  struct Case {
    const char* what;
    std::string path, body;
    std::map<std::string, std::string> headers;
    int want;
  } cases[] = {
      {"oversized header", "/api/prognova/matches?status=NS", "", {{"X-Filler", std::string(20 * 1024, 'h')}}, 431},
      {"JSON body over the JSON limit", "/api/prognova/auth/login", big_json(20 * 1024), {}, 413},
      {"JSON body under it", "/api/prognova/auth/login", big_json(8 * 1024), {}, 400},
      {"avatar keeps its size",
       "/api/prognova/users/me/avatar",
       multipart,
       {{"Content-Type", "multipart/form-data; boundary=b0"}},
       200},
      {"the avatar's limit follows its route, however the path is spelt",
       "//api/prognova//users/me/avatar/",
       multipart,
       {{"Content-Type", "multipart/form-data; boundary=b0"}},
       200},
  };
  for (const auto& c : cases) {
    const bool get = c.body.empty();
    auto r = bb::request(srv.port(), get ? "GET" : "POST", c.path, c.body, get || c.want == 200 ? tok : "", c.headers);
    EXPECT_EQ(r.status, c.want) << c.what << ": " << r.body.substr(0, 200);
  }
  EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/users/me", "", tok).status, 200) << "still serving";
}

// The io threads default to the cores the service may run on (its affinity mask), not to all
// the machine has; --io-threads still overrides. Measured as the service's thread count, which
// differs between two starts only by their io threads.
TEST(Limits, IoThreadsFollowTheCoresTheServiceMayRunOn) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 3; ++c)
    if (CPU_ISSET(c, &mine)) cpus.push_back(c);
  if (cpus.size() < 3) GTEST_SKIP() << "needs three cores to choose from";
  // Started with the first `cores` of our cores (a forked child keeps its parent's mask).
  auto threads_with = [&](size_t cores, std::vector<std::string> args) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < cores; ++i) CPU_SET(cpus[i], &some);
    EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    args.insert(args.end(), {"--matches", "40"});
    bb::ServerProcess srv(args);
    sched_setaffinity(0, sizeof mine, &mine);
    // An answered request: every thread has started by then.
    EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS").status, 401);
    size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(srv.pid()) / "task"))
      ++n;
    return n;
  };
  const size_t one = threads_with(1, {});
  struct Case {
    const char* what;
    size_t cores;
    std::vector<std::string> args;
    size_t more;  // io threads beyond the one of a single core
  } cases[] = {
      {"two cores: two io threads", 2, {}, 1},
      {"three cores: three", 3, {}, 2},
      {"--io-threads 3 on one core", 1, {"--io-threads", "3"}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(threads_with(c.cores, c.args), one + c.more) << c.what;
}

TEST(Limits, ConnectionCapRefusesClearly) {
  bb::ServerProcess srv({"--matches", "40", "--max-connections", "3"});
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(bb::connect_raw(srv.port()));
  usleep(200'000);  // the server has accepted them
  auto refused = bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.code(), 503);
  EXPECT_EQ(refused.headers["retry-after"], "5");
  for (int fd : held) close(fd);
  usleep(200'000);
  EXPECT_EQ(bb::request(srv.port(), "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})")
                .status,
            200)
      << "a freed slot is usable again";
}

// Wrong passwords from one address back off (1 s, then 2 s ...); even the right password waits,
// and a success clears the count.
TEST(Limits, PasswordAttemptsBackOffPerAddress) {
  bb::ServerProcess srv({"--matches", "40"});
  auto attempt = [&](const char* pw) {
    return bb::request(srv.port(), "POST", "/api/prognova/auth/login",
                       json{{"account", "demo"}, {"password", pw}}.dump());
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("wrong123").code(), 1010) << i;
  auto r = attempt("demo12345");
  ASSERT_EQ(r.status, 429);
  EXPECT_EQ(r.headers["retry-after"], "1");
  EXPECT_EQ(r.j["retryAfter"], 1);
  usleep(1'100'000);
  EXPECT_EQ(attempt("wrong123").code(), 1010);
  r = attempt("demo12345");
  ASSERT_EQ(r.status, 429);
  EXPECT_EQ(r.headers["retry-after"], "2") << "the wait doubles";
  usleep(2'100'000);
  EXPECT_EQ(attempt("demo12345").status, 200);
  EXPECT_EQ(attempt("wrong123").code(), 1010) << "a success cleared the failures";
  EXPECT_EQ(attempt("demo12345").status, 200);
}

TEST(Limits, FeedEndsWithItsToken) {
  bb::ServerProcess srv({"--matches", "40", "--token-ttl", "2", "--rate-limit", "0"});
  // Logout closes the token's feed connections at once; another token's stays.
  std::string out = bb::login(srv.port()), other = bb::login(srv.port());
  bb::WsClient a(srv.port(), out), b(srv.port(), other);
  a.send({{"op", "sub"}, {"ids", {"x"}}});
  b.send({{"op", "sub"}, {"ids", {"x"}}});
  ASSERT_EQ(bb::request(srv.port(), "POST", "/api/prognova/auth/logout", "", out).status, 200);
  EXPECT_FALSE(a.next_within(600).has_value());
  EXPECT_TRUE(a.closed());
  EXPECT_FALSE(b.closed());
  // Expiry closes it within a couple of seconds of the token's end.
  EXPECT_FALSE(b.next_within(5500).has_value());
  EXPECT_TRUE(b.closed()) << "closed after its token expired";
}

}  // namespace
