// The provider client over real libcurl against the recorded provider on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "recorded_provider.hpp"
#include "upstream/client.hpp"

namespace {

using ds::upstream::Answer;
using ds::upstream::Client;
using ds::upstream::ClientOptions;
using ds::upstream::Outcome;
using ds::upstream::read_answer;
using ds::upstream::testing::RecordedOptions;
using ds::upstream::testing::RecordedProvider;

constexpr const char* kKey = "k3y-Secret-7781";

// Every server in these tests allows 100 requests a day, a figure the quota test counts down from.
RecordedOptions recorded() {
  RecordedOptions o;
  o.fixtures = UPSTREAM_FIXTURES;
  o.key = kKey;
  o.day_limit = 100;
  return o;
}

// The key defaults to the one the server accepts, and a test passes another to be refused. Since
// base() has to name the port in use, the tests call start() before this.
ClientOptions to(const RecordedProvider& p, std::string key = kKey) {
  ClientOptions c;
  c.base = p.base();
  c.key = std::move(key);
  // The "slow" case relies on this limit: the client must give up after 1.5 s and report
  // Unreachable, instead of waiting for the late answer.
  c.total_timeout_ms = 1500;
  c.connect_timeout_ms = 1000;
  return c;
}

TEST(UpstreamClient, EachFailureOfTheProviderIsToldApartAndNeverShowsTheKey) {
  RecordedProvider p(recorded());
  p.start();
  struct Case {
    const char* mode;
    const char* key;
    Outcome outcome;
  };
  // Two rows come back as HTTP 200 with the failure named only in the body, so a client that
  // looked at the status alone would call them Ok.
  const Case cases[] = {
      {"ok", kKey, Outcome::Ok},
      {"ok", "wrong-key", Outcome::RejectedKey},  // HTTP 200 with errors.token
      {"rejected", kKey, Outcome::RejectedKey},
      {"quota", kKey, Outcome::QuotaSpent},  // HTTP 200 with errors.requests
      {"429", kKey, Outcome::RateLimited},
      {"malformed", kKey, Outcome::Malformed},
      {"partial", kKey, Outcome::Malformed},
      {"down", kKey, Outcome::Unreachable},  // connection closed without an answer
      {"slow", kKey, Outcome::Unreachable},  // longer than the client's timeout
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.key);
    p.set_mode(c.mode);
    // The key is part of the client's options, so each row gets its own client, while the server
    // is shared and only switches mode.
    Client client(to(p, c.key));
    auto reply = client.get("/fixtures?live=all");
    Answer a = read_answer(reply);
    // Comparing names instead of enum values makes a failed row print readable words.
    EXPECT_EQ(ds::upstream::outcome_name(a.outcome), std::string(ds::upstream::outcome_name(c.outcome)));
    EXPECT_EQ(a.detail.find(kKey), std::string::npos);
    EXPECT_EQ(reply.error.find(kKey), std::string::npos);
    if (c.outcome == Outcome::RateLimited) {
      EXPECT_EQ(a.retry_after_s, 30);
    }
    if (c.outcome == Outcome::Ok) {
      EXPECT_TRUE(a.response.is_array());
    }
  }
  // Nothing listening at all.
  p.stop();
  // The server has stopped, but its old address is still used, so this covers a refused
  // connection, unlike "down", where a connection is made and then closed.
  Client gone(to(p));
  Answer a = read_answer(gone.get("/status"));
  EXPECT_EQ(a.outcome, Outcome::Unreachable);
  EXPECT_EQ(a.detail.find(kKey), std::string::npos);
}

TEST(UpstreamClient, QuotaHeadersAreReadAndCountDown) {
  RecordedProvider p(recorded());
  p.start();
  Client client(to(p));
  Answer first = read_answer(client.get("/fixtures?live=all"));
  Answer second = read_answer(client.get("/odds/live"));
  ASSERT_EQ(first.outcome, Outcome::Ok);
  ASSERT_TRUE(first.day_limit && first.day_remaining && first.minute_limit && first.minute_remaining);
  EXPECT_EQ(*first.day_limit, 100);
  // The first answer already counts itself: 100 - 1 = 99, and the second request leaves 98.
  EXPECT_EQ(*first.day_remaining, 99);
  EXPECT_EQ(*second.day_remaining, 98);
  // Only the difference is checked here, because recorded() sets no minute limit of its own.
  EXPECT_EQ(*second.minute_remaining, *first.minute_remaining - 1);
}

TEST(UpstreamClient, ARepliesLargerThanTheCapIsNotRead) {
  RecordedProvider p(recorded());
  p.start();
  auto o = to(p);
  // With the cap at 200 bytes the odds reply is too long, and the outcome has to be Malformed, not
  // a parse of its first part.
  o.max_body = 200;
  Client client(o);
  Answer a = read_answer(client.get("/odds?fixture=868100"));
  EXPECT_EQ(a.outcome, Outcome::Malformed);
}

TEST(UpstreamClient, SnapshotsAreServedInOrderOnDemand) {
  RecordedProvider p(recorded());
  p.start();
  Client client(to(p));
  std::vector<std::string> seen;
  // The first snapshot is read before next() is called, and next() returns false when none is
  // left, so six snapshots give six entries.
  do {
    Answer a = read_answer(client.get("/fixtures?date=2026-01-01"));
    ASSERT_EQ(a.outcome, Outcome::Ok);
    ASSERT_FALSE(a.response.empty());
    const auto& f = a.response[0];
    // Null goals become "-", which keeps a match not yet started ("NS -") apart from one at nil
    // ("1H 0").
    seen.push_back(f["fixture"]["status"]["short"].get<std::string>() + " " +
                   (f["goals"]["home"].is_null() ? "-" : std::to_string(f["goals"]["home"].get<int>())));
    // Times are today's: the recorded tokens are filled in.
    EXPECT_TRUE(f["fixture"]["timestamp"].is_number());
  } while (p.next());
  EXPECT_EQ(seen, (std::vector<std::string>{"NS -", "1H 0", "1H 1", "HT 1", "2H 1", "FT 2"}));
}

TEST(UpstreamClient, TheKeyComesFromItsFileOrTheEnvironmentNeverElsewhere) {
  char path[] = "/tmp/upstream-key-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "  file-key-123  \nsecond line\n";
  // The size less one leaves out the terminating zero byte, which would otherwise end up in the
  // key file.
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  // Set before the file is read, so the next check also shows that a given file wins over the
  // environment.
  setenv("ZENTRO_UPSTREAM_KEY", "env-key-456", 1);
  EXPECT_EQ(ds::upstream::load_key(path), "file-key-123");
  EXPECT_EQ(ds::upstream::load_key(""), "env-key-456");
  unsetenv("ZENTRO_UPSTREAM_KEY");
  EXPECT_EQ(ds::upstream::load_key(""), "");
  try {
    ds::upstream::load_key("/nonexistent/key");
    ADD_FAILURE() << "no throw";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/key"), std::string::npos);
  }
  // A key that would break the request header is refused, and its text is not repeated.
  fd = open(path, O_WRONLY | O_TRUNC);
  // The literal is split because d, e and f are hex digits: written as one, "\x01def" would be
  // read as a single, too long escape.
  const char bad[] =
      "abc\x01"
      "def\n";
  ASSERT_EQ(write(fd, bad, sizeof bad - 1), static_cast<ssize_t>(sizeof bad - 1));
  close(fd);
  try {
    ds::upstream::load_key(path);
    ADD_FAILURE() << "no throw";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
  }
  unlink(path);
}

}  // namespace
