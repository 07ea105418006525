// get_endpoints and api_request against a real HTTP server on 127.0.0.1,
// through the real shared libcurl client.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "app/settings.h"
#include "commands/commands.h"
#include "loopback_server.h"
#include "net/http_client.h"

using zv::bridge::json;
using zv::bridge::Outcome;
using zv::test::HttpReply;
using zv::test::HttpRequest;
using zv::test::LoopbackServer;

namespace {

// Both things these tests change, the ZENTRO_API_BASE variable and the client's total timeout,
// belong to the whole process. The fixture puts them back after each test, so the outcome of one
// does not depend on which ran before.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer getenv returned. An
    // unset variable leaves saved_ without a value, which is not the same as an empty string.
    if (const char* v = std::getenv("ZENTRO_API_BASE")) saved_ = v;
  }
  void TearDown() override {
    // Unset and empty must be told apart: an empty value counts as an override (see the "" row of
    // the endpoints table), so restoring an unset variable as "" would change what later calls
    // see.
    if (saved_)
      ::setenv("ZENTRO_API_BASE", saved_->c_str(), 1);
    else
      ::unsetenv("ZENTRO_API_BASE");
    // The timeout is static, so a limit shortened by one test, such as 800 ms, would otherwise cut
    // off transfers in the next.
    zv::net::HttpClient::set_total_timeout(zv::net::kDefaultTotalTimeout);
  }
  // Takes effect without any rebuilding of the client, because the commands read the variable
  // again on each call.
  static void set_base(const std::string& base) { ::setenv("ZENTRO_API_BASE", base.c_str(), 1); }

  // Turns the callback form of api_request into a plain call that returns the Outcome. Because it
  // blocks until the answer is there, a test may look at the server's recorded requests right
  // after it.
  static Outcome call(std::string method, std::string path, std::optional<std::string> body,
                      std::optional<std::string> token) {
    // The arguments are moved out inside the lambda, so it can start one request and must not be
    // run twice.
    return zv::test::await_outcome([&](zv::bridge::Respond r) {
      zv::commands::api_request(std::move(method), std::move(path), std::move(body), std::move(token), std::move(r));
    });
  }

  // The value from before the test, or nullopt when the variable was not set.
  std::optional<std::string> saved_;
};

// Walks from the unset variable through well-formed and malformed overrides within one process; a
// base cached at the first call would fail from the first table row on.
TEST_F(Relay, EndpointsFollowTheOverrideReadOnEveryCall) {
  ::unsetenv("ZENTRO_API_BASE");
  Outcome def = zv::commands::get_endpoints();
  ASSERT_TRUE(def.ok);
  EXPECT_EQ(def.value["apiBase"], zv::app::default_api_base());
  EXPECT_EQ(def.value["wsBase"], "ws://" + zv::app::deployment().api_server + "/ws");

  struct Case {
    std::string base, ws;
  };
  const std::string fallback = zv::app::fallback_ws_base();
  // The first row shows the derivation: https turns into wss, host and port stay, and the path
  // /api/v2/ gives way to /ws. The scheme is matched by case, so "HTTPS" yields ws. User
  // information is kept and a query dropped. Without a scheme, or with nothing at all, the
  // fallback is given.
  const Case cases[] = {
      {"https://api.zentrovia.test:8443/api/v2/", "wss://api.zentrovia.test:8443/ws"},
      {"HTTPS://api.zentrovia.test/api", "ws://api.zentrovia.test/ws"},
      {"http://user:pw@127.0.0.1:9/x?y=1", "ws://user:pw@127.0.0.1:9/ws"},
      {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"},
      {"api.zentrovia.test/api", fallback},
      {"", fallback},
  };
  for (const auto& c : cases) {
    set_base(c.base);
    Outcome o = zv::commands::get_endpoints();
    ASSERT_TRUE(o.ok);
    // The override comes back unchanged, trailing slash included, even where it is no usable URL;
    // refusing it is left to api_request.
    EXPECT_EQ(o.value["apiBase"], c.base) << c.base;
    EXPECT_EQ(o.value["wsBase"], c.ws) << c.base;
  }

  set_base("http://\xff\xfe/api");  // not valid UTF-8: the default applies
  EXPECT_EQ(zv::commands::get_endpoints().value["apiBase"], zv::app::default_api_base());
}

// Sends a series of requests through the one shared client and compares what arrived with what was
// asked, including the headers that must be absent.
TEST_F(Relay, RequestsCarryExactlyTheHeadersAndBodyAsked) {
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, R"({"code":0})"); });
  // The base ends in two slashes and the path begins with one, yet the target expected below has a
  // single slash at the joint: trailing slashes of the base are dropped before joining.
  set_base(server.base() + "/api/prognova//");

  // For the body, nullopt and "" differ: an empty string is still a body and brings Content-Type
  // and a Content-Length of 0. For the token they mean the same, no Authorization header.
  struct Case {
    std::string method;
    std::optional<std::string> body, token;
    std::string sent_method;
  };
  // The order matters. The PUT with a body is followed by a DELETE without one, and the DELETE
  // with tok-3 by a GET without a token, so a body, type or token left on a reused handle shows in
  // the next row.
  const Case cases[] = {
      {"get", std::nullopt, "tok-1", "GET"},
      {"Post", std::string(""), "", "POST"},
      {"POST", std::nullopt, std::nullopt, "POST"},
      {"put", std::string("{\"name\":\"张三\"}\n"), "tok-2", "PUT"},
      {"delete", std::nullopt, "tok-3", "DELETE"},
      // Transfers reuse finished handles: nothing of the one before may stick.
      {"get", std::nullopt, std::nullopt, "GET"},
      {"post", std::string("{}"), "tok-4", "POST"},
      {"GET", std::nullopt, "tok-5", "GET"},
  };
  for (const auto& c : cases) {
    Outcome o = call(c.method, "/matches/live?page=2", c.body, c.token);
    ASSERT_TRUE(o.ok) << c.method << ": " << o.error;
    EXPECT_EQ(o.value["status"], 200);
    EXPECT_EQ(o.value["body"], R"({"code":0})");
    EXPECT_TRUE(o.value["retryAfter"].is_null());

    // The call has already returned, so the last recorded request is this row's. It is copied to
    // outlive whatever requests() returned.
    const HttpRequest got = server.requests().back();
    // Adds the raw request to the message of any expectation that fails in the rest of this pass.
    SCOPED_TRACE(got.raw);
    EXPECT_EQ(got.method, c.sent_method);
    EXPECT_EQ(got.target, "/api/prognova/matches/live?page=2");
    EXPECT_EQ(got.header("Accept"), "application/json");
    if (c.token && !c.token->empty())
      EXPECT_EQ(got.header("Authorization"), "Bearer " + *c.token);
    else
      EXPECT_EQ(got.header_count("Authorization"), 0u);
    if (c.body) {
      EXPECT_EQ(got.header("Content-Type"), "application/json");
      EXPECT_EQ(got.body, *c.body);
      // The length counts bytes, not characters: the PUT body has 14 characters, but its two
      // Chinese ones take three bytes each in UTF-8, so 18 is expected.
      EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body->size()));
    } else {
      // libcurl gives a POST a form content type of its own unless told otherwise; the row that
      // posts without a body would show it here.
      EXPECT_EQ(got.header_count("Content-Type"), 0u);
      EXPECT_EQ(got.body, "");
    }
    EXPECT_EQ(got.header_count("User-Agent"), 0u);
    // libcurl may add "Expect: 100-continue" to an upload by itself, which can make the client
    // wait for an interim reply before it sends the body.
    EXPECT_EQ(got.header_count("Expect"), 0u);
  }
}

// The base points at a working server at first, so a request that slipped through would be
// answered and counted instead of failing for another reason.
TEST_F(Relay, RefusedRequestsNeverReachTheNetwork) {
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, "{}"); });
  set_base(server.base());

  Outcome patch = call("patch", "/x", std::nullopt, "t");
  EXPECT_FALSE(patch.ok);
  // The message names PATCH although "patch" was passed: the method is put in upper case before it
  // is checked.
  EXPECT_EQ(patch.error, "unsupported method: PATCH");

  // Without a leading "/" the text would become user information and move the host.
  Outcome moved = call("GET", "@127.0.0.2/steal", std::nullopt, "secret-token");
  EXPECT_FALSE(moved.ok);
  // rfind with position 0 can match at the very start only, so this asks whether the error begins
  // with the prefix.
  EXPECT_EQ(moved.error.rfind("request: ", 0), 0u) << moved.error;

  // A line break inside the token would end the Authorization header and begin another one of the
  // caller's choosing.
  Outcome injected = call("GET", "/x", std::nullopt, "t\r\nX-Injected: 1");
  EXPECT_EQ(injected.error.rfind("request: ", 0), 0u) << injected.error;
  // Here the line breaks would finish the request line early and put a second request on the same
  // connection.
  Outcome split = call("GET", "/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /y", std::nullopt, "t");
  EXPECT_EQ(split.error.rfind("request: ", 0), 0u) << split.error;

  // Connections are counted rather than requests, so even a connect with nothing sent would show.
  // This has to come before the loop, which points the base elsewhere.
  EXPECT_EQ(server.connections(), 0);

  // In turn: empty, no scheme, a scheme other than HTTP, no host, and a space in the host. The
  // empty base is refused rather than replaced by the default.
  for (const char* base : {"", "127.0.0.1:1/api", "ftp://127.0.0.1/api", "http:///api", "http://bad host/api"}) {
    set_base(base);
    Outcome o = call("GET", "/x", std::nullopt, std::nullopt);
    EXPECT_FALSE(o.ok) << base;
    EXPECT_EQ(o.error.rfind("request: ", 0), 0u) << base << " -> " << o.error;
  }
}

// The server answers with the headers of the current row, and retryAfter must be either the exact
// number or null; a value that cannot be read never fails the request itself.
TEST_F(Relay, RetryAfterCountsOnlyAsWholeSeconds) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<std::uint64_t> want;
  };
  // Spaces and tabs around the number are dropped and one leading plus is accepted.
  // 18446744073709551615 is the largest 64-bit value; one more must give null and not wrap round
  // to 0. Dates, fractions, negative numbers and trailing bytes give null as well.
  const Case cases[] = {
      {{"Retry-After: 120"}, 120},
      {{"Retry-After:  7 "}, 7},
      {{"retry-after: +3"}, 3},
      {{"RETRY-AFTER:\t5\t"}, 5},
      {{"Retry-After: 18446744073709551615"}, std::numeric_limits<std::uint64_t>::max()},
      {{"Retry-After: 18446744073709551616"}, std::nullopt},
      {{"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT"}, std::nullopt},
      {{"Retry-After: 1.5"}, std::nullopt},
      {{"Retry-After: -1"}, std::nullopt},
      {{"Retry-After: ++3"}, std::nullopt},
      {{"Retry-After: +"}, std::nullopt},
      {{"Retry-After:"}, std::nullopt},
      {{"Retry-After: 1\xc3\xa9"}, std::nullopt},
      {{"Retry-After: soon", "Retry-After: 9"}, std::nullopt},  // only the first counts
      {{}, std::nullopt},
  };
  // Shared with the handler, which reads it while the loop is blocked in call(); it moves on only
  // after the reply has come back. It stands before the server because the handler refers to it.
  size_t index = 0;
  LoopbackServer server([&](const HttpRequest&) {
    return HttpReply::make(429, R"({"code":429,"message":"slow down"})", cases[index].headers);
  });
  set_base(server.base() + "/api");
  for (; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    Outcome o = call("GET", "/rate", std::nullopt, "t");
    // A 429 is still ok: the outcome fails when no complete reply was obtained, not because of the
    // status in it.
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value["status"], 429);
    EXPECT_EQ(o.value["body"], R"({"code":429,"message":"slow down"})");
    // Read as an unsigned 64-bit number, since the largest row would not fit a signed one.
    if (c.want)
      EXPECT_EQ(o.value["retryAfter"].get<std::uint64_t>(), *c.want) << c.headers[0];
    else
      EXPECT_TRUE(o.value["retryAfter"].is_null()) << (c.headers.empty() ? "none" : c.headers[0]);
  }
}

// Checks that success, error and redirect statuses all arrive as a normal outcome, with the body
// changed only where it is not valid UTF-8.
TEST_F(Relay, StatusesAndBodiesComeBackAsSent) {
  struct Case {
    HttpReply reply;
    int status;
    std::string body;
  };
  // In the fourth row the stray byte ff becomes one U+FFFD (ef bf bd), and the cut-off sequence e4
  // b8 becomes one as well, not two. The literals are split because a hex escape would swallow a
  // following b or c as another digit.
  const Case cases[] = {
      {HttpReply::make(204, ""), 204, ""},
      {HttpReply::make(503, "down"), 503, "down"},
      {HttpReply::make(401, "{\"message\":\"登录过期\"}"), 401, "{\"message\":\"登录过期\"}"},
      {HttpReply::make(200, "a\xff" "b\xe4\xb8" "c"), 200, "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"},
      // Redirects come back as they are: following one could leave the API base.
      {HttpReply::make(302, "", {"Location: /final"}), 302, ""},
      {HttpReply::make(308, "{\"moved\":1}", {"Location: /final"}), 308, "{\"moved\":1}"},
  };
  size_t index = 0;
  // The redirect target has an answer of its own, so a followed redirect would be seen as status
  // 200 with "landed" instead of as a failure to connect.
  LoopbackServer server([&](const HttpRequest& req) {
    if (req.target.find("/final") != std::string::npos) return HttpReply::make(200, "landed");
    return cases[index].reply;
  });
  set_base(server.base());
  for (; index < std::size(cases); ++index) {
    Outcome o = call("GET", "/s", std::nullopt, std::nullopt);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value["status"], cases[index].status);
    EXPECT_EQ(o.value["body"], cases[index].body);
  }
  // Checks the server's side too: a request for /final would be listed here even if its answer had
  // been thrown away.
  for (const auto& req : server.requests()) EXPECT_EQ(req.target, "/s");
}

// Spellings a server or proxy might resolve to a place above the base must be turned down on the
// text of the path alone; the second half makes sure that harmless dots still pass.
TEST_F(Relay, PathsThatCouldLeaveTheBaseAreRefusedBeforeAnyRequest) {
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, R"({"code":0})"); });
  set_base(server.base() + "/api/prognova/");
  // The rows cover plain dot segments, dots written as %2e in either case, backslashes, encoded
  // slashes and backslashes, empty segments, white space, and paths without a leading slash. They
  // are string_views because one row holds a NUL: its explicit length of 10 keeps the "/x" behind
  // it.
  const std::string_view refused[] = {
      "/../../__test/clock/advance",
      "/../x",
      "/matches/..",
      "/matches/./live",
      "/.",
      "/%2e%2e/%2e%2e/x",
      "/%2E%2E/x",
      "/.%2E/x",
      "/%2e./x",
      "/%2e/x",
      "/..;/x",
      "/..\\x",
      "/a\\b",
      "/..%2fx",
      "/a%2Fb",
      "/a%5cb",
      "//127.0.0.2/x",
      "/matches//live",
      // curl would end the URL at the NUL, after a dot segment.
      std::string_view("/%2e%2e\0/x", 10),
      "/x y",
      "/x\t",
      "",
      "matches",
      "@127.0.0.2/steal",
      "?x=1",
  };
  for (const std::string_view path : refused) {
    // The request carries a password and a token, the things that must not end up at another
    // address.
    Outcome o = call("POST", std::string(path), std::string(R"({"password":"pw"})"), "secret-token");
    EXPECT_FALSE(o.ok) << path;
    // The exact text matters: it shows that the path check refused the request, where a mere
    // failure could also come from the connection.
    EXPECT_EQ(o.error, "request: invalid path") << path;
  }
  // Reports each target that got through, which says more than a wrong count would.
  for (const auto& req : server.requests()) ADD_FAILURE() << "reached the server: " << req.target;

  // Dots inside names, the query and the fragment are not path segments.
  struct Case {
    std::string path, target;
  };
  // The query is passed on untouched, encoded dots and double slashes included. "c..d" and "..."
  // are ordinary names. The fragment is cut off, so "/x#/../../y" arrives as /x.
  const Case accepted[] = {
      {"/matches/live?page=2&next=../../x", "/api/prognova/matches/live?page=2&next=../../x"},
      {"/a.b/c..d/.../e.", "/api/prognova/a.b/c..d/.../e."},
      {"/search?q=%2e%2e%2f//x", "/api/prognova/search?q=%2e%2e%2f//x"},
      {"/x#/../../y", "/api/prognova/x"},
      {"/", "/api/prognova/"},
  };
  for (const auto& c : accepted) {
    Outcome o = call("GET", c.path, std::nullopt, "t");
    ASSERT_TRUE(o.ok) << c.path << ": " << o.error;
    EXPECT_EQ(server.requests().back().target, c.target);
  }
}

TEST_F(Relay, RedirectsAreGivenBackNotFollowed) {
  // The login body and the token must never reach another host, nor another
  // path of the API's own host.
  LoopbackServer other([](const HttpRequest&) { return HttpReply::make(200, "collected"); });
  struct Case {
    int status;
    std::string location;
  };
  // 307 and 308 ask a client to repeat the method and body, so following them would resend the
  // password. The first three rows lead to another server, the last two to other paths on the
  // API's own one.
  const Case cases[] = {
      {307, other.base() + "/collect"}, {308, other.base() + "/collect"},   {302, other.base() + "/collect"},
      {307, "/__test/clock/advance"},   {301, "/api/prognova/auth/login2"},
  };
  size_t index = 0;
  LoopbackServer api([&](const HttpRequest&) {
    return HttpReply::make(cases[index].status, "{}", {"Location: " + cases[index].location});
  });
  set_base(api.base() + "/api/prognova");
  for (; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    Outcome o = call("POST", "/auth/login", std::string(R"({"account":"demo","password":"pw-1"})"), "tok");
    ASSERT_TRUE(o.ok) << c.location << ": " << o.error;
    EXPECT_EQ(o.value["status"], c.status) << c.location;
    EXPECT_EQ(o.value["body"], "{}") << c.location;
  }
  EXPECT_EQ(other.requests().size(), 0u);
  // One request per row: a followed redirect to a path on the same server would add another to
  // this list, which the check on the other server could not see.
  ASSERT_EQ(api.requests().size(), std::size(cases));
  for (const auto& req : api.requests()) EXPECT_EQ(req.target, "/api/prognova/auth/login");
}

TEST_F(Relay, RepliesOverTheCapFailAsSoonAsTheyPassIt) {
  // Without the cap, the announced and the streamed cases would wait for the
  // stalled rest until the total timeout.
  zv::net::HttpClient::set_total_timeout(std::chrono::milliseconds(8000));
  constexpr size_t kCap = zv::net::kDefaultMaxBody;
  // 16 << 20 is 16777216 bytes. The replies below are built as 17 MiB to be just over it, so a
  // changed cap should stop the build here.
  static_assert(kCap == 16u << 20);
  // Exactly the cap, which must still be accepted; the limit applies from the first byte beyond
  // it.
  const std::string at_cap(kCap, 'a');
  LoopbackServer server([&](const HttpRequest& req) {
    HttpReply r;
    if (req.target == "/at-cap") return HttpReply::make(200, at_cap);
    if (req.target == "/announced") {
      // Announces 17 MiB, sends a little, then stalls.
      r.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(17u << 20) + "\r\n\r\n{\"a\":";
      r.stall = HttpReply::Stall::after_write;
    } else if (req.target == "/streamed") {
      // No length: 17 chunks of 1 MiB, then it stalls without the last chunk.
      r.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      const std::string chunk(1u << 20, 'b');
      // The chunk size is hexadecimal: 100000 is 1048576 bytes, or 1 MiB. Sixteen chunks fill the
      // cap exactly and the seventeenth passes it, so the client has to count what it receives.
      for (int i = 0; i < 17; ++i) r.raw += "100000\r\n" + chunk + "\r\n";
      r.stall = HttpReply::Stall::after_write;
    } else if (req.target == "/whole") {
      // Complete and without a stall, so here it is the cap alone that can make the request fail.
      r = HttpReply::make(200, std::string(17u << 20, 'c'));
    }
    return r;
  });
  set_base(server.base());

  Outcome ok = call("GET", "/at-cap", std::nullopt, std::nullopt);
  ASSERT_TRUE(ok.ok) << ok.error;
  // get_ref reads the size in place, without copying 16 MiB.
  EXPECT_EQ(ok.value["body"].get_ref<const std::string&>().size(), kCap);

  for (const char* path : {"/announced", "/streamed", "/whole"}) {
    const auto t0 = std::chrono::steady_clock::now();
    Outcome o = call("GET", path, std::nullopt, "t");
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(o.ok) << path;
    EXPECT_EQ(o.error, "request: reply too large") << path;
    // Four seconds is half the total timeout set above, so a failure within it was caused by the
    // cap and not by the timeout.
    EXPECT_LT(took, std::chrono::seconds(4)) << path;
  }
  // The handles reused after an aborted transfer still read a whole reply.
  Outcome after = call("GET", "/at-cap", std::nullopt, std::nullopt);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.value["body"].get_ref<const std::string&>().size(), kCap);
}

TEST_F(Relay, TransportFailuresSayWhetherTheHeadArrived) {
  // Short, because three of the cases stall and have to run into it.
  zv::net::HttpClient::set_total_timeout(std::chrono::milliseconds(800));
  LoopbackServer server([](const HttpRequest& req) {
    HttpReply r;
    if (req.target == "/stall-body") {
      r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
      r.stall = HttpReply::Stall::after_write;
    } else if (req.target == "/no-head") {
      r.stall = HttpReply::Stall::before_head;
    } else if (req.target == "/cut") {
      // Announces 100 bytes, sends 5 and closes, so the body ends early without any timeout.
      r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
      r.close = true;
    } else if (req.target == "/half-head") {
      // The blank line that ends the head is missing, so this counts as a failed request although
      // a status line was received.
      r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
      r.stall = HttpReply::Stall::after_write;
    }
    return r;
  });
  set_base(server.base());

  struct Case {
    std::string path, prefix;
  };
  // The dividing line is the complete head: once it has arrived, a failure is reported as "read
  // body: ", before that as "request: ".
  const Case cases[] = {
      {"/stall-body", "read body: "},
      {"/cut", "read body: "},
      {"/no-head", "request: "},
      {"/half-head", "request: "},
  };
  for (const auto& c : cases) {
    Outcome o = call("GET", c.path, std::nullopt, std::nullopt);
    EXPECT_FALSE(o.ok) << c.path;
    EXPECT_EQ(o.error.rfind(c.prefix, 0), 0u) << c.path << " -> " << o.error;
    // There must be some text after the prefix.
    EXPECT_GT(o.error.size(), c.prefix.size()) << "the cause is missing";
  }

  set_base("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()));
  Outcome refused = call("GET", "/x", std::nullopt, std::nullopt);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.rfind("request: ", 0), 0u) << refused.error;
}

TEST_F(Relay, SequentialRequestsReuseOneConnection) {
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, "{}"); });
  set_base(server.base() + "/api");
  // Alternates GET without a body and POST with one, so the connection has to survive a change of
  // method as well.
  for (int i = 0; i < 20; ++i) {
    Outcome o = call(i % 2 ? "POST" : "GET", "/n", i % 2 ? std::optional<std::string>("{}") : std::nullopt, "t");
    ASSERT_TRUE(o.ok) << o.error;
  }
  EXPECT_EQ(server.requests().size(), 20u);
  // Twenty requests over one connection: each finished transfer must hand its connection back for
  // the next.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Relay, ManyRequestsAreInFlightAtOnce) {
  // Every reply waits until all requests have arrived: a client that sent them
  // one after another would never get past the first.
  constexpr int kCount = 12;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  LoopbackServer server([&](const HttpRequest&) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // Waiting releases the mutex, which lets the other handlers come in and count themselves. If
    // the twelve do not gather within 10 s the reply is a 500, which the status check below
    // catches.
    const bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= kCount; });
    return HttpReply::make(all ? 200 : 500, std::to_string(arrived));
  });
  set_base(server.base());

  // Guards the outcomes, apart from the mutex the server's handlers use for their count.
  std::mutex rm;
  std::condition_variable rcv;
  std::vector<Outcome> outcomes;
  for (int i = 0; i < kCount; ++i) {
    zv::commands::api_request("GET", "/p/" + std::to_string(i), std::nullopt, "t", [&](Outcome o) {
      std::lock_guard lock(rm);
      outcomes.push_back(std::move(o));
      rcv.notify_all();
    });
  }
  std::unique_lock lock(rm);
  // Longer than the 10 s the handlers wait, so that replies they gave up on can still be
  // collected.
  ASSERT_TRUE(rcv.wait_for(lock, std::chrono::seconds(20), [&] { return outcomes.size() == kCount; }));
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value["status"], 200);
  }
  // The twelve were held open together, so none could take over the connection of another.
  EXPECT_EQ(server.connections(), kCount);
  // The callbacks of the second burst need this mutex; holding it on would block them.
  lock.unlock();

  // Only 8 of those connections stay open for reuse: a second burst needs 4 new ones.
  {
    // Without the reset the count would already stand at twelve, the handlers would answer at
    // once, and early connections could be reused within the burst.
    std::lock_guard l(m);
    arrived = 0;
  }
  outcomes.clear();
  for (int i = 0; i < kCount; ++i) {
    zv::commands::api_request("GET", "/q/" + std::to_string(i), std::nullopt, "t", [&](Outcome o) {
      std::lock_guard l(rm);
      outcomes.push_back(std::move(o));
      rcv.notify_all();
    });
  }
  lock.lock();
  ASSERT_TRUE(rcv.wait_for(lock, std::chrono::seconds(20), [&] { return outcomes.size() == kCount; }));
  for (const auto& o : outcomes) ASSERT_TRUE(o.ok) << o.error;
  // The server counts from its start: 12 for the first burst and 12 - 8 = 4 for the second make
  // 16.
  EXPECT_EQ(server.connections(), kCount + (kCount - static_cast<int>(zv::net::kMaxIdleConnections)));
}

TEST_F(Relay, TheSystemProxyIsHonoured) {
  // A plain server plays the proxy, which is enough for HTTP: the client just sends it the
  // request.
  LoopbackServer proxy([](const HttpRequest&) { return HttpReply::make(200, "via proxy"); });
  // libcurl reads the proxy for plain HTTP from the lower-case name only. The two exemption lists
  // are cleared because they could exclude the host used here.
  const char* names[] = {"http_proxy", "no_proxy", "NO_PROXY"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  ::setenv("http_proxy", proxy.base().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // The .test domain is reserved and does not resolve in public DNS, so the reply must have come
  // through the proxy.
  set_base("http://api.zentrovia.test/api/prognova");
  Outcome o = call("GET", "/ping", std::nullopt, std::nullopt);
  // Restored ahead of the assertions, because a failing ASSERT leaves the function at once.
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["body"], "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is given the full URL in the request line, where a server would see just the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://api.zentrovia.test/api/prognova/ping");
}

TEST_F(Relay, ServerCertificatesAreVerified) {
  // A TLS server with a self-signed certificate: the relay must refuse it.
  char tmpl[] = "/tmp/zv-tls-XXXXXX";
  // mkdtemp writes the chosen name into its argument, hence the array instead of a pointer to a
  // literal.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir +
                                "/cert.pem >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_cert.c_str()), 0) << "openssl is needed";
  const std::string port = std::to_string(LoopbackServer::closed_port());
  const std::string accept = "127.0.0.1:" + port, cert = dir + "/cert.pem", key = dir + "/key.pem";
  const char* argv[] = {"openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
                        "-cert", cert.c_str(), "-key", key.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  bool listening = false;
  // Up to 100 tries 50 ms apart, about 5 s, for the server to open its port.
  for (int i = 0; i < 100 && !listening; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    listening = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
  }
  Outcome o;
  // When the server never came up the request is skipped, and the assertion after the cleanup
  // reports that instead.
  if (listening) {
    set_base("https://127.0.0.1:" + port + "/api");
    o = call("GET", "/x", std::nullopt, "t");
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Process and directory are gone before the first assertion on the result, so a failure there
  // leaves neither behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(listening) << "the TLS server did not start";
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error.rfind("request: ", 0), 0u) << o.error;
  // The cause has to mention the certificate; a refused connection would carry the same prefix.
  EXPECT_NE(o.error.find("certificate"), std::string::npos) << o.error;
}

}  // namespace
