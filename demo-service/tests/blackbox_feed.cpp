// Black-box tests of accounts, match data and the live feed against the real executable.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>

#include "blackbox_support.hpp"

using bb::json;

namespace {

// One server for the suite: fixed seed, quick clock, test controls.
class Live : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests share this server, so forced statuses,
  // clock advances and registered accounts carry over from one to the next, and a test should look
  // up the state it needs.
  static void SetUpTestSuite() {
    start_error_ = bb::start_or_reason([] {
      srv_ = new bb::ServerProcess({"--seed", "4242", "--speed", "1", "--matches", "160", "--test-controls",
                                    "--rate-limit", "0"});
      token_ = bb::login(srv_->port());
    });
  }
  // A fatal failure in SetUp skips the test body, so no test reaches the null srv_ after a failed
  // start; each one reports the stored reason instead.
  void SetUp() override {
    if (!start_error_.empty()) FAIL() << "service: " << start_error_;
  }
  static void TearDownTestSuite() {
    delete srv_;
    srv_ = nullptr;
  }
  static int port() { return srv_->port(); }
  static bb::Reply get(const std::string& path) { return bb::request(port(), "GET", "/api/prognova" + path, "", token_); }
  static bb::Reply control(const std::string& path, const json& body) {
    return bb::request(port(), "POST", "/__test" + path, body.dump());
  }
  // An in-play match in the first half, not under a supply outage of prices.
  static std::string first_half_match() {
    auto r = get("/matches?status=IN_PLAY&pageSize=100");
    for (const auto& m : r.data()["records"])
      if (m["statusShort"] == "1H" && m["elapsed"].get<int>() < 40) return m["id"];
    // None right now: start one.
    auto ns = get("/matches?status=NS&pageSize=1");
    std::string id = ns.data()["records"][0]["id"];
    // Forcing the status brings a match that has not started straight into its first half, so the
    // caller need not wait for a kick-off.
    control("/matches/" + id + "/status", {{"status", "1H"}});
    return id;
  }
  static inline bb::ServerProcess* srv_ = nullptr;
  static inline std::string token_;
  static inline std::string start_error_;
};

TEST_F(Live, BannerNamesAddressAndDemoAccount) {
  EXPECT_NE(srv_->banner().find("http://127.0.0.1:" + std::to_string(port())), std::string::npos);
  EXPECT_NE(srv_->banner().find("demo account: demo"), std::string::npos);
}

TEST_F(Live, AuthCycle) {
  // The process id keeps the name and the e-mail derived from it apart from those of other runs.
  const std::string user = std::string("u") + std::to_string(::getpid()) + "x";
  json body = {{"username", user},      {"nickname", "测试"},        {"email", user + "@example.com"},
               {"password", "abc12345"}, {"birthDate", "1995-05-05"}, {"residenceRegion", "HK"},
               {"termsAccepted", true},  {"utmSource", "desktop-viewer"}};
  auto reg = bb::request(port(), "POST", "/api/prognova/auth/register", body.dump());
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_EQ(reg.code(), 0);
  // Sending the identical body again must hit the taken user name, with its own code and message.
  auto dup = bb::request(port(), "POST", "/api/prognova/auth/register", body.dump());
  EXPECT_EQ(dup.code(), 1001);
  EXPECT_EQ(dup.j["message"], "用户名已被注册");
  // From here each request has one fault: a new name avoids the duplicate answer, then a password
  // of digits alone gives 1003. The good password is put back before the terms are declined, so
  // that 1004 can only come from the terms.
  body["username"] = user + "b";
  body["password"] = "12345678";
  EXPECT_EQ(bb::request(port(), "POST", "/api/prognova/auth/register", body.dump()).code(), 1003);
  body["password"] = "abc12345";
  body["termsAccepted"] = false;
  EXPECT_EQ(bb::request(port(), "POST", "/api/prognova/auth/register", body.dump()).code(), 1004);

  auto bad = bb::request(port(), "POST", "/api/prognova/auth/login",
                         json{{"account", user}, {"password", "nope1234"}}.dump());
  EXPECT_GE(bad.status, 400);
  EXPECT_EQ(bad.j["message"], "账号或密码错误");
  // The account field takes the e-mail as well as the user name, and the blanks around it must be
  // trimmed for this login to succeed.
  auto in = bb::request(port(), "POST", "/api/prognova/auth/login",
                        json{{"account", "  " + user + "@example.com "}, {"password", "abc12345"}}.dump());
  ASSERT_EQ(in.status, 200) << in.body;
  std::string access = in.data()["accessToken"], refresh = in.data()["refreshToken"];
  EXPECT_EQ(in.data()["expiresIn"], 3600);
  EXPECT_EQ(bb::request(port(), "GET", "/api/prognova/users/me", "", access).data()["username"], user);

  // A refresh replaces both tokens. The old pair is kept in access and refresh, because the next
  // checks need to show how differently the two age.
  auto rot = bb::request(port(), "POST", "/api/prognova/auth/refresh", json{{"refreshToken", refresh}}.dump());
  ASSERT_EQ(rot.status, 200);
  std::string access2 = rot.data()["accessToken"];
  EXPECT_NE(access2, access);
  EXPECT_NE(rot.data()["refreshToken"], refresh);
  // The rotated-away access token lives on until its expiry; only the used refresh token dies.
  EXPECT_EQ(bb::request(port(), "GET", "/api/prognova/users/me", "", access).status, 200);
  // A refresh token works once; sending the used one again is refused.
  EXPECT_EQ(bb::request(port(), "POST", "/api/prognova/auth/refresh", json{{"refreshToken", refresh}}.dump()).status, 401);
  EXPECT_EQ(bb::request(port(), "POST", "/api/prognova/auth/logout", "", access2).status, 200);
  // Logout ends access2 at once, well before its 3600 seconds are over. The refusal shows both as
  // HTTP status and as the code in the envelope.
  auto after = bb::request(port(), "GET", "/api/prognova/matches?status=NS", "", access2);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.code(), 401);
}

TEST_F(Live, EnvelopeForBadInputAndUnknownPaths) {
  auto nf = bb::request(port(), "GET", "/api/prognova/nothing-here", "", token_);
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.code(), 404);
  EXPECT_TRUE(nf.j.contains("message") && nf.j.contains("data"));
  // The bodies cover cut-off JSON, valid JSON whose root is not an object, and bytes that are not
  // UTF-8. The second group matters because parsing succeeds there and the handler has to refuse
  // the type itself.
  for (std::string b : {"{", "[1,2]", "null", "\xff\xfe", "{\"account\":"}) {
    auto r = bb::request(port(), "POST", "/api/prognova/auth/login", b);
    EXPECT_EQ(r.status, 400) << b;
    EXPECT_EQ(r.code(), 400) << b;
  }
  EXPECT_EQ(get("/matches?status=BOGUS").status, 400);
  EXPECT_EQ(get("/matches?pageSize=abc").status, 400);
  EXPECT_EQ(get("/matches/no-such-match/odds").status, 404);
  // Raw garbage on a socket: the server answers or closes, and keeps serving.
  {
    const int fd = bb::connect_raw(port());
    std::string junk = "\x16\x03\x01 NOT HTTP\r\n\r\n" + std::string(5000, 'A') + "\r\n\r\n";
    // The whole junk must be written before the socket is closed without reading, so the server
    // may find its peer gone when it answers. The requests after this block show that it still
    // serves others.
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
  }
  EXPECT_EQ(get("/matches?status=NS&pageSize=1").status, 200);
  EXPECT_TRUE(srv_->alive());
}

TEST_F(Live, CorsForTheViewerOrigin) {
  // The preflight carries no token, as browsers send none with it, so it has to be answered ahead
  // of the login check.
  auto pre = bb::request(port(), "OPTIONS", "/api/prognova/matches", "", "",
                         {{"Origin", "app://localhost"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.headers["access-control-allow-origin"], "app://localhost");
  EXPECT_NE(pre.headers["access-control-allow-headers"].find("Authorization"), std::string::npos);
  // The token is good here, so what differs is the origin. Without the allow header a browser
  // keeps the reply from the page.
  auto other = bb::request(port(), "GET", "/api/prognova/matches", "", token_, {{"Origin", "http://evil.test"}});
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
}

TEST_F(Live, EveryProtectedPathWantsAValidToken) {
  std::string id = first_half_match();
  const std::vector<std::string> paths = {
      "/matches?status=IN_PLAY", "/matches/" + id, "/matches/" + id + "/odds?scope=all",
      "/matches/" + id + "/live-stats", "/matches/" + id + "/statistics", "/matches/" + id + "/events",
      "/matches/" + id + "/goal-timing?window=30", "/matches/" + id + "/h2h",
      "/matches/" + id + "/opening-snapshot", "/matches/" + id + "/ht-snapshot",
      "/matches/" + id + "/odds-history?limit=100&mainOnly=true", "/matches/" + id + "/recent-form",
      "/matches/" + id + "/lineups", "/matches/" + id + "/intel-brief", "/users/me"};
  for (const auto& p : paths) {
    // Three kinds of bad token: empty, one with a prefix but made up, and one of no known form.
    for (std::string tok : {std::string(), std::string("at_forged"), std::string("not-a-token")}) {
      auto r = bb::request(port(), "GET", "/api/prognova" + p, "", tok);
      EXPECT_EQ(r.status, 401) << p << " " << tok;
      EXPECT_EQ(r.code(), 401) << p;
    }
    // The same path with the good token must give 200, which proves that the 401s above come from
    // the token and not from a wrong path.
    EXPECT_EQ(get(p).status, 200) << p;
  }
}

TEST_F(Live, ListsArePagedAndFilteredByStatus) {
  auto p1 = get("/matches?status=NS&pageSize=5&pageNum=1");
  auto p2 = get("/matches?status=NS&pageSize=5&pageNum=2");
  ASSERT_EQ(p1.status, 200);
  ASSERT_EQ(p1.data()["records"].size(), 5u);
  ASSERT_EQ(p2.data()["records"].size(), 5u);
  int total = p1.data()["total"];
  EXPECT_GT(total, 10);
  std::set<std::string> ids;
  // Starts empty, which sorts before any time, and is not reset between pages, so the order is
  // also checked from the last row of page 1 to the first of page 2. Times in this format sort
  // correctly as text.
  std::string last_kick;
  for (auto* page : {&p1, &p2})
    for (const auto& m : page->data()["records"]) {
      ids.insert(m["id"].get<std::string>());
      std::string st = m["status"];
      // The NS filter means "not started" in a wide sense: postponed matches and those with an
      // unknown status are listed under it too.
      EXPECT_TRUE(st == "NS" || st == "UNKNOWN" || st == "POSTPONED") << st;
      EXPECT_GE(m["kickoffTime"].get<std::string>(), last_kick);
      last_kick = m["kickoffTime"];
    }
  // Two pages of five give ten different ids only if the pages do not overlap.
  EXPECT_EQ(ids.size(), 10u);
  auto all = get("/matches?status=NS&pageSize=200");
  EXPECT_EQ(all.data()["records"].size(), static_cast<size_t>(total));
  // Page 99 of 100 rows would start after 9800 matches. A page past the end is an empty list with
  // status and total intact, not an error.
  auto beyond = get("/matches?status=NS&pageSize=100&pageNum=99");
  EXPECT_TRUE(beyond.data()["records"].empty());
  EXPECT_EQ(beyond.data()["total"], total);

  auto live = get("/matches?status=IN_PLAY&pageSize=100");
  ASSERT_FALSE(live.data()["records"].empty());
  for (const auto& m : live.data()["records"]) {
    std::string st = m["status"];
    EXPECT_TRUE(st == "IN_PLAY" || st == "PAUSED") << st;
    EXPECT_TRUE(m["elapsed"].is_number());
    // The score is a string that holds JSON, so it needs a second parse after the envelope's own.
    auto score = json::parse(m["score"].get<std::string>());
    EXPECT_TRUE(score["fulltime"]["home"].is_number());
  }
  auto fin = get("/matches?status=FINISHED&pageSize=30");
  ASSERT_GE(fin.data()["records"].size(), 2u);
  EXPECT_GE(fin.data()["records"][0]["kickoffTime"].get<std::string>(),
            fin.data()["records"][1]["kickoffTime"].get<std::string>());  // newest first
  EXPECT_EQ(fin.data()["records"][0]["statusShort"], "FT");
}

TEST_F(Live, AvatarUpload) {
  // Builds the multipart body by hand, so that a test can vary the declared type, the bytes and
  // the part name one at a time. Each delimiter is "--" plus the boundary, and the last has "--"
  // after it as well.
  auto upload = [&](const std::string& mime, const std::string& bytes, const std::string& field = "file") {
    std::string b = "----zv" + std::to_string(::getpid());
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"; filename=\"a.img\"\r\nContent-Type: " + mime + "\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
    return bb::request(port(), "POST", "/api/prognova/users/me/avatar", body, token_,
                       {{"Content-Type", "multipart/form-data; boundary=" + b}});
  };
  // The PNG signature followed by filler is enough to be accepted, so the upload check does not
  // decode the picture. The explicit length 8 fixes how many bytes of the literal are taken.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x01');
  auto ok = upload("image/png", png);
  ASSERT_EQ(ok.status, 200) << ok.body;
  std::string url = ok.data()["avatarUrl"];
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());
  // The reply holds an absolute URL on this server. Cutting off the origin leaves the path for the
  // next request, which fetches the picture without a token.
  ASSERT_EQ(url.rfind(origin + "/", 0), 0u) << url;
  auto img = bb::request(port(), "GET", url.substr(origin.size()));
  EXPECT_EQ(img.status, 200);
  EXPECT_EQ(img.headers["content-type"], "image/png");
  EXPECT_EQ(img.body, png);
  EXPECT_EQ(upload("image/gif", "GIF89a....").status, 400);
  EXPECT_EQ(upload("image/png", "not really a png").status, 400);       // content must match the type
  EXPECT_EQ(upload("image/png", png, "other").status, 400);             // part must be "file"
  // A valid JPEG start plus 2,097,152 bytes makes 2,097,155, just over 2 MiB, so the refusal is
  // for size and not for content.
  std::string big = std::string("\xFF\xD8\xFF", 3) + std::string(2 * 1024 * 1024, 'j');
  auto too_big = upload("image/jpeg", big);
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.code(), 413);
}

// Field names and types as the viewer reads them, for one match in play.
TEST_F(Live, DetailRepliesCarryTheFieldsTheViewerReads) {
  // The match has to be before half-time, because the half-time snapshot is first expected to be
  // missing and is checked again once the match is forced on.
  std::string id = first_half_match();
  auto m = get("/matches/" + id).data();
  for (const char* k : {"id", "status", "statusShort", "kickoffTime", "leagueName", "leagueNameI18n", "homeTeamName",
                        "homeTeamNameI18n", "awayTeamName", "awayTeamNameI18n", "score"})
    EXPECT_TRUE(m[k].is_string()) << k;
  EXPECT_TRUE(m["homeTeamId"].is_number());
  // regex_match covers the whole string, so a zone suffix or fractions of a second would fail
  // here. The capture times of the odds, in contrast, must have six decimals.
  EXPECT_TRUE(std::regex_match(m["kickoffTime"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));

  auto odds = get("/matches/" + id + "/odds?scope=all").data();
  std::set<std::string> markets, books;
  for (const auto& mk : odds["markets"]) {
    markets.insert(mk["market"].get<std::string>());
    for (const auto& b : mk["bookmakers"]) {
      books.insert(b["bookmaker"].get<std::string>());
      EXPECT_TRUE(std::regex_match(b["capturedAt"].get<std::string>(),
                                   std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})")));
      // Odds are JSON inside a string as well. Each price is text with exactly two decimals, such
      // as "1.90"; a number or "1.9" would not match.
      auto items = json::parse(b["odds"].get<std::string>());
      ASSERT_TRUE(items.is_array());
      for (const auto& it : items) {
        EXPECT_TRUE(it["value"].is_string());
        EXPECT_TRUE(std::regex_match(it["odd"].get<std::string>(), std::regex(R"(\d+\.\d\d)")));
      }
      if (mk["market"] == "Asian Handicap") {
        EXPECT_TRUE(b["handicapLine"].is_number());
      }
    }
  }
  for (const char* want : {"Match Winner", "Asian Handicap", "Goal Line", "Over/Under", "Both Teams Score",
                           "Double Chance", "Corner Line", "Asian Handicap Half", "Goal Line Half"})
    EXPECT_TRUE(markets.count(want)) << want;
  EXPECT_GE(books.size(), 8u);
  for (const char* want : {"Bet365", "Crown", "Macauslot", "Pinnacle", "William Hill", "Ladbrokes"})
    EXPECT_TRUE(books.count(want)) << want;
  // bookmakers=all adds the extended books that the default list leaves out, so the same first
  // market must show more of them.
  EXPECT_GT(get("/matches/" + id + "/odds?scope=all&bookmakers=all").data()["markets"][0]["bookmakers"].size(),
            odds["markets"][0]["bookmakers"].size());

  auto gt = get("/matches/" + id + "/goal-timing?window=30").data();
  ASSERT_EQ(gt["home"].size(), 6u);
  double sum = 0;
  for (const auto& s : gt["home"]) sum += s["scoredPct"].get<double>();
  // The shares are rounded when served, so their sum may miss 100 slightly; half a point is
  // allowed.
  EXPECT_NEAR(sum, 100, 0.5);
  EXPECT_TRUE(gt["away"][5]["seg"].is_string());

  auto h2h = get("/matches/" + id + "/h2h").data();
  ASSERT_TRUE(h2h.is_array());
  ASSERT_FALSE(h2h.empty());
  for (const char* k : {"id", "matchKickoffTime", "homeTeamName", "awayTeamNameI18n", "referenceTeamIsHome"})
    EXPECT_TRUE(h2h[0].contains(k)) << k;

  auto rf = get("/matches/" + id + "/recent-form").data();
  ASSERT_EQ(rf["home"].size(), 10u);
  auto sc = json::parse(rf["home"][0]["score"].get<std::string>());
  EXPECT_TRUE(sc["fulltime"]["home"].is_number());
  EXPECT_TRUE(rf["away"][0]["homeTeamId"].is_number());

  auto lu = get("/matches/" + id + "/lineups").data();
  EXPECT_EQ(lu["home"]["startXI"].size(), 11u);
  for (const auto& p : lu["away"]["startXI"]) {
    std::string pos = p["pos"];
    EXPECT_TRUE(pos == "G" || pos == "D" || pos == "M" || pos == "F");
  }
  EXPECT_TRUE(lu["home"]["formation"].is_string() && lu["home"]["coach"].is_string());

  auto intel = get("/matches/" + id + "/intel-brief").data();
  std::set<std::string> kinds;
  for (const auto& it : intel) {
    kinds.insert(it["kind"].get<std::string>());
    EXPECT_FALSE(it["text"].get<std::string>().empty());
  }
  for (const char* k : {"FORM", "STANDING", "H2H", "INJURY", "LINEUP"}) EXPECT_TRUE(kinds.count(k)) << k;

  auto hist = get("/matches/" + id + "/odds-history?limit=100&mainOnly=true").data();
  ASSERT_FALSE(hist["points"].empty());
  for (const char* k : {"capturedAt", "bookmaker", "market", "handicapLine", "odds"})
    EXPECT_TRUE(hist["points"][0].contains(k)) << k;
  auto open = get("/matches/" + id + "/opening-snapshot").data();
  EXPECT_FALSE(open["markets"].empty());
  auto ht = get("/matches/" + id + "/ht-snapshot").data();
  // Before the break the snapshot still answers and gives a reason, so a client can tell "not yet"
  // from a failure. After the forced second half the reason is null.
  EXPECT_EQ(ht["reason"], "not_paused_yet");

  // Past half-time: the first-half record and the half-time prices exist.
  ASSERT_EQ(control("/matches/" + id + "/status", {{"status", "2H"}}).status, 200);
  auto st = get("/matches/" + id + "/live-stats").data();
  for (const char* k : {"homePossession", "awayShots", "homeShotsOnTarget", "homeAttacks", "awayDangerousAttacks",
                        "homeCorners", "awayYellowCards", "homeRedCards", "homeFouls", "awayOffsides", "homeXg"})
    EXPECT_TRUE(st[k].is_number()) << k;
  auto fh = json::parse(st["firstHalf"].get<std::string>());
  EXPECT_TRUE(fh["possession"]["home"].is_number());
  EXPECT_TRUE(fh["dangerous_attacks"]["away"].is_number());
  auto ht2 = get("/matches/" + id + "/ht-snapshot").data();
  EXPECT_TRUE(ht2["reason"].is_null());
  ASSERT_FALSE(ht2["markets"].empty());
  EXPECT_EQ(ht2["markets"][0]["bookmakers"][0]["htSource"], "pre_ht_last_tick");
  // The record is fetched again because m was read in the first half, before there was a half-time
  // score.
  auto rec = get("/matches/" + id).data();
  EXPECT_TRUE(json::parse(rec["score"].get<std::string>())["halftime"]["home"].is_number());
}

TEST_F(Live, FeedRefusesABadToken) {
  bb::WsClient ws(port(), "at_forged");
  auto m = ws.next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, json({{"error", "unauthorized"}}));
  // next() coming back empty could also be a timeout; the closed() check after it tells the two
  // apart.
  EXPECT_FALSE(ws.next().has_value());  // then closed
  EXPECT_TRUE(ws.closed());
}

TEST_F(Live, ForcedGoalArrivesOnTheFeedAndUnsubStopsIt) {
  std::string id = first_half_match();
  bb::WsClient ws(port(), token_);
  ws.send({{"op", "sub"}, {"ids", {id}}});
  // value() with a default lets messages without these keys pass through as no match instead of
  // throwing.
  auto is_live = [&](const json& m) { return m.value("matchId", "") == id && m.value("channel", "") == "live"; };
  // A live message comes after subscribing without any control call. Its score is the base for the
  // goal check, so it must be read before the goal is forced.
  auto first = ws.wait_for(is_live, 3000);
  ASSERT_TRUE(first.has_value());
  auto score0 = json::parse((*first)["data"]["score"].get<std::string>());
  int home0 = score0["fulltime"]["home"];
  EXPECT_EQ((*first)["data"]["status"], "IN_PLAY");
  EXPECT_EQ((*first)["data"]["matchId"], id);

  ASSERT_EQ(control("/matches/" + id + "/goal", {{"side", "home"}}).status, 200);
  // Live messages without a score string are skipped, and the wait ends when the home score is one
  // above the base, for example 2 after 1.
  auto goal = ws.wait_for([&](const json& m) {
    if (!is_live(m) || !m["data"]["score"].is_string()) return false;
    return json::parse(m["data"]["score"].get<std::string>())["fulltime"]["home"] == home0 + 1;
  }, 3000);
  ASSERT_TRUE(goal.has_value());

  // Prices are captured again after the goal and pushed as odds messages.
  control("/clock/advance", {{"minutes", 2}});
  auto is_odds = [&](const json& m) { return m.value("channel", "") == "odds"; };
  auto odds = ws.wait_for(is_odds, 3000);
  if (!odds) {  // the match may sit in a gap of in-play prices (at most 18 minutes)
    control("/clock/advance", {{"minutes", 20}});
    odds = ws.wait_for(is_odds, 3000);
  }
  ASSERT_TRUE(odds.has_value());
  const json& d = (*odds)["data"];
  EXPECT_EQ(d["matchId"], id);
  EXPECT_TRUE(d["market"].is_string() && d["bookmaker"].is_string() && d["capturedAt"].is_string());
  EXPECT_TRUE(json::parse(d["odds"].get<std::string>()).is_array());

  ws.send({{"op", "unsub"}, {"ids", {id}}});
  // Let anything already in flight arrive, then expect silence for this match.
  ws.short_timeouts(300);
  // Reads until 300 ms pass without a message. Leftovers from before the unsubscribe would
  // otherwise be taken for a subscription that is still active.
  while (ws.next()) {
  }
  // A goal and two simulated minutes would cause both live and odds messages if the subscription
  // still stood, so silence after them means something.
  control("/matches/" + id + "/goal", {{"side", "away"}});
  control("/clock/advance", {{"minutes", 2}});
  EXPECT_FALSE(ws.next_within(800).has_value());
  EXPECT_FALSE(ws.closed());
}

TEST_F(Live, ManySubscriptionsDropAndSlowReaders) {
  bb::WsClient many(port(), token_);
  json ids = json::array();
  for (int i = 0; i < 3000; ++i) ids.push_back(std::to_string(100000000 + i));
  many.send({{"op", "sub"}, {"ids", ids}});
  // A second sub message adds to the first and does not replace it: 3000 ids plus this one make
  // the 3001 awaited below.
  many.send({{"op", "sub"}, {"ids", {"bench-slow"}}});
  // The server handles subscriptions in its own time, so the count is polled for up to 20 times 50
  // ms before it is checked.
  for (int i = 0; i < 20 && bb::request(port(), "GET", "/__test/state").data()["feedSubscriptions"] < 3001; ++i) usleep(50000);
  EXPECT_GE(bb::request(port(), "GET", "/__test/state").data()["feedSubscriptions"].get<int>(), 3001);

  // A reader that does not read while 200000 messages are pushed at once is dropped.
  ASSERT_EQ(control("/feed/burst", {{"matchId", "bench-slow"}, {"count", 200000}, {"intervalUs", 0}}).status, 200);
  // Not reading at all until the service gave up on it: a slow service (a
  // sanitizer build) would otherwise be outpaced by this reader.
  for (int i = 0; i < 300 && bb::request(port(), "GET", "/__test/state").data()["feedConnections"] > 0; ++i)
    usleep(100000);
  // Whatever had reached the client's side before the drop can still be read. Getting fewer than
  // 200000 messages shows that the rest was given up.
  int got = 0;
  while (many.next_within(3000)) ++got;
  EXPECT_TRUE(many.closed());
  EXPECT_LT(got, 200000);
  EXPECT_TRUE(srv_->alive());
  EXPECT_EQ(get("/matches?status=NS&pageSize=1").status, 200);

  // Test control: every feed connection is dropped.
  bb::WsClient a(port(), token_), b(port(), token_);
  a.send({{"op", "sub"}, {"ids", {"x"}}});
  // Both connections must be registered before the drop, or it would count fewer than two. Only
  // the first has a subscription, which shows that the drop does not depend on one.
  for (int i = 0; i < 20 && bb::request(port(), "GET", "/__test/state").data()["feedConnections"] < 2; ++i) usleep(50000);
  auto dropped = control("/feed/drop", json::object());
  EXPECT_GE(dropped.data()["dropped"].get<int>(), 2);
  EXPECT_FALSE(a.next_within(2000).has_value());
  EXPECT_TRUE(a.closed());
  EXPECT_FALSE(b.next_within(2000).has_value());
  EXPECT_TRUE(b.closed());
}

TEST_F(Live, InjectedFaultsHitTheNamedPathOnly) {
  const std::string id = first_half_match();
  // The fault matches the exact path, whatever the query. The request for a single match in
  // between neither fails nor uses up one of the two, hence 503, 200, 503 and then 200.
  ASSERT_EQ(control("/faults", {{"path", "/api/prognova/matches"}, {"count", 2}, {"status", 503}}).status, 200);
  EXPECT_EQ(get("/matches?status=NS").status, 503);
  EXPECT_EQ(get("/matches/" + id).status, 200);
  EXPECT_EQ(get("/matches?status=NS").status, 503);
  EXPECT_EQ(get("/matches?status=NS").status, 200);
  ASSERT_EQ(control("/faults", {{"path", "/api/prognova/matches"}, {"count", 1}, {"delayMs", 400}}).status, 200);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/matches?status=NS").status, 200);
  // The limit is 20 ms under the 400 ms asked for, to allow for timer differences. A fault with a
  // delay and no status slows the reply but leaves it a 200.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(380));
}

// Test controls are for plain HTTP clients: what a browser page would send is refused
// before anything happens (the clock must not move).
TEST_F(Live, TestControlsRefuseWhatABrowserPageSends) {
  const std::string advance = "/__test/clock/advance", body = R"({"minutes":600})";
  // Turns the reported simulated time into whole minutes. timegm reads it as UTC, so the machine's
  // time zone has no effect, and seconds are dropped.
  auto sim_minutes = [&] {
    std::string now = bb::request(port(), "GET", "/__test/state").data()["now"];
    std::tm tm{};
    strptime(now.c_str(), "%Y-%m-%dT%H:%M", &tm);
    return static_cast<int64_t>(timegm(&tm)) / 60;
  };
  const int64_t before = sim_minutes();
  struct Case {
    const char* what;
    std::string method, body;
    std::map<std::string, std::string> headers;
    int want;
  } cases[] = {
      {"text/plain body (no preflight needed)", "POST", body, {{"Content-Type", "text/plain"}}, 415},
      {"form body", "POST", body, {{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {"no content type, empty body", "POST", "", {}, 415},
      {"JSON from a page", "POST", body, {{"Origin", "http://localhost:5173"}}, 403},
      {"JSON from the viewer origin", "POST", body, {{"Origin", "app://localhost"}}, 403},
      {"preflight", "OPTIONS", "", {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}}, 403},
  };
  for (const auto& c : cases) {
    auto r = bb::request(port(), c.method, advance, c.body, "", c.headers);
    EXPECT_EQ(r.status, c.want) << c.what;
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u) << c.what;
  }
  // One accepted request would add 600 minutes. The clock also runs by itself during the test, so
  // a bound of 60 is used and not equality.
  EXPECT_LT(sim_minutes() - before, 60) << "no refused request moved the clock";
  // A plain client's JSON, with or without a charset, is accepted.
  EXPECT_EQ(bb::request(port(), "POST", advance, R"({"minutes":0})", "",
                        {{"Content-Type", "application/json; charset=utf-8"}}).status, 200);
  EXPECT_EQ(control("/faults/clear", json::object()).status, 200);
}

TEST_F(Live, FeedBurstIsBounded) {
  // Most cases sit just outside a limit: 200001 messages, 1000001 microseconds, 65 characters. The
  // total length is bounded too: 200000 messages at 3001 microseconds take 600.2 seconds, though
  // each value is allowed on its own.
  struct Case {
    json body;
    int want;
  } cases[] = {
      {{{"matchId", "b"}, {"count", 0}, {"intervalUs", 1000}}, 400},
      {{{"matchId", "b"}, {"count", 200001}, {"intervalUs", 0}}, 400},
      {{{"matchId", "b"}, {"count", 10}, {"intervalUs", 1000001}}, 400},
      {{{"matchId", "b"}, {"count", 200000}, {"intervalUs", 3001}}, 400},  // over 10 minutes
      {{{"matchId", "b"}, {"count", 10}, {"intervalUs", -1}}, 400},
      {{{"matchId", std::string(65, 'x')}, {"count", 1}, {"intervalUs", 0}}, 400},
      {{{"matchId", "b"}, {"count", 5}, {"intervalUs", 1000}}, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(control("/feed/burst", c.body).status, c.want) << c.body.dump();
}

// Separate servers for limits that the shared one turns off.
TEST(Limits, RateLimitAnswers429WithRetryAfter) {
  bb::ServerProcess srv({"--rate-limit", "5", "--matches", "40"});
  std::string tok = bb::login(srv.port());
  int ok = 0;
  bb::Reply last;
  // Eight tries are more than the budget of five. The loop stops at the first refusal so that last
  // holds that reply for the checks below.
  for (int i = 0; i < 8; ++i) {
    last = bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS", "", tok);
    if (last.status == 200) ++ok; else break;
  }
  // Exactly five successes also show that the login did not use up any of this token's budget.
  EXPECT_EQ(ok, 5);
  ASSERT_EQ(last.status, 429);
  // A missing header would give an empty string and make stoi throw, which fails the test. The
  // body must repeat the same number of seconds.
  int ra = std::stoi(last.headers["retry-after"]);
  EXPECT_GE(ra, 1);
  EXPECT_LE(ra, 60);
  EXPECT_EQ(last.j["retryAfter"], ra);
  EXPECT_EQ(last.code(), 429);
  // Another token has its own budget; test controls are off without the flag.
  std::string other = bb::login(srv.port());
  EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/matches?status=NS", "", other).status, 200);
  EXPECT_EQ(bb::request(srv.port(), "GET", "/__test/state").status, 404);
}

TEST(Limits, ExpiredTokenIs401) {
  bb::ServerProcess srv({"--token-ttl", "1", "--matches", "40", "--demo-password", "other999"});
  EXPECT_EQ(srv.banner().find("other999"), std::string::npos);  // a chosen password is not printed
  std::string tok = bb::login(srv.port(), "demo", "other999");
  EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/users/me", "", tok).status, 200);
  // Waits 1.2 s, past the token's life of 1 s. The request before it has to finish within that
  // second to get its 200.
  usleep(1'200'000);
  EXPECT_EQ(bb::request(srv.port(), "GET", "/api/prognova/users/me", "", tok).status, 401);
}

}  // namespace
