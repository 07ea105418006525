// Store and accounts: hashing, token life cycle, conflicts.
#include <gtest/gtest.h>

#include "auth.hpp"
#include "store.hpp"

namespace {

// Gives each test a fresh in-memory database and a clock it can move. Auth reads the time through
// a lambda over now, so adding to now ages the tokens without waiting. store and now are declared
// before auth because auth is built on them.
struct AuthFixture : ::testing::Test {
  // Milliseconds, while the lifetimes passed to auth are in seconds: adding 61'000 outlasts the
  // 60-second access token.
  int64_t now = 1'700'000'000'000;
  ds::Store store{":memory:"};
  ds::Auth auth{store, 60, 3600, [this] { return now; }};
  void SetUp() override { auth.ensure_schema(); }
  // Fills the remaining fields with acceptable values, so a refusal can be traced to the three
  // arguments.
  ds::json reg(const std::string& user, const std::string& mail, const std::string& pw) {
    return {{"username", user}, {"nickname", ""},  {"email", mail},          {"password", pw},
            {"birthDate", "1990-02-03"}, {"residenceRegion", "HK"}, {"termsAccepted", true}};
  }
  // Returns the failure's code, or 0 when f finishes normally. Exceptions of other types are not
  // caught here and fail the test.
  int code_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const ds::ApiFailure& e) {
      return e.code;
    }
    return 0;
  }
};

TEST_F(AuthFixture, PasswordIsStoredOnlyAsHash) {
  auth.register_account(reg("alice", "a@x.io", "secret123"));
  auto s = store.prepare("SELECT pw_hash FROM accounts WHERE username = ?1");
  s.bind(1, "alice");
  ASSERT_TRUE(s.step());
  std::string h = s.col_text(0);
  EXPECT_EQ(h.find("secret123"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
}

TEST_F(AuthFixture, RegistrationErrorsHaveServiceCodes) {
  auth.register_account(reg("alice", "a@x.io", "secret123"));
  struct Case {
    ds::json body;
    int code;
  } cases[] = {
      {reg("alice", "other@x.io", "secret123"), 1001},  // user name taken (any case)
      {reg("ALICE", "other@x.io", "secret123"), 1001},
      {reg("bob", "A@X.io", "secret123"), 1002},        // e-mail taken
      {reg("bob", "b@x.io", "short1"), 0},              // 6 chars with letters and digits is fine
      {reg("carl", "c@x.io", "123456"), 1003},          // digits only
      {reg("dave", "d@x.io", "abc1"), 1003},            // too short
      {reg("e'; DROP TABLE accounts;--", "e@x.io", "secret123"), 1005},
      {reg("frank", "not-a-mail", "secret123"), 1006},
  };
  for (auto& c : cases) EXPECT_EQ(code_of([&] { auth.register_account(c.body); }), c.code) << c.body.dump();
  auto no_terms = reg("gina", "g@x.io", "secret123");
  no_terms["termsAccepted"] = false;
  EXPECT_EQ(code_of([&] { auth.register_account(no_terms); }), 1004);
}

TEST_F(AuthFixture, TokenLifeCycle) {
  auth.register_account(reg("alice", "a@x.io", "secret123"));
  // A wrong password and an unknown user give the same code, so the answer does not tell whether
  // the account exists.
  EXPECT_EQ(code_of([&] { auth.login("alice", "wrong123"); }), 1010);
  EXPECT_EQ(code_of([&] { auth.login("nobody", "secret123"); }), 1010);
  auto byMail = auth.login("a@x.io", "secret123");
  auto t = auth.login("alice", "secret123");
  EXPECT_EQ(t.expires_in, 60);
  EXPECT_NE(t.access, byMail.access);
  ASSERT_TRUE(auth.resolve(t.access).has_value());
  EXPECT_FALSE(auth.resolve(t.refresh).has_value());  // a refresh token is not an access token

  // Refreshing spends the refresh token and issues a new pair; the earlier access token is left to
  // run out by itself.
  auto t2 = auth.refresh(t.refresh);
  EXPECT_NE(t2.access, t.access);
  EXPECT_NE(t2.refresh, t.refresh);
  EXPECT_TRUE(auth.resolve(t.access).has_value());               // rotated away, valid until its expiry
  EXPECT_EQ(code_of([&] { auth.refresh(t.refresh); }), 401);     // reuse refused
  EXPECT_TRUE(auth.resolve(t2.access).has_value());

  now += 61'000;  // access tokens expired, refresh still valid
  EXPECT_FALSE(auth.resolve(t.access).has_value());
  EXPECT_FALSE(auth.resolve(t2.access).has_value());
  auto t3 = auth.refresh(t2.refresh);
  EXPECT_TRUE(auth.resolve(t3.access).has_value());
  // Logout is given just the access token, yet must also end the refresh token issued with it.
  auth.logout(t3.access);
  EXPECT_FALSE(auth.resolve(t3.access).has_value());
  EXPECT_EQ(code_of([&] { auth.refresh(t3.refresh); }), 401);  // logout revokes the pair
  EXPECT_NO_THROW(auth.refresh(byMail.refresh));               // other sessions untouched
}

// Two windows share one login: the one that did not refresh keeps working on its old access
// token until it expires, but a logout still ends every token of the login.
TEST_F(AuthFixture, LogoutEndsEveryTokenOfTheLoginAcrossRotations) {
  auth.register_account(reg("alice", "a@x.io", "secret123"));
  auto other = auth.login("alice", "secret123");
  // The two rounds log out with the newest and then the oldest access token. Each needs its own
  // login because logout ends the one it used.
  for (bool with_newest : {true, false}) {
    auto t = auth.login("alice", "secret123");
    auto t2 = auth.refresh(t.refresh);
    auto t3 = auth.refresh(t2.refresh);
    // Checking that all three generations work beforehand proves that the logout is what ends
    // them.
    for (const auto* a : {&t.access, &t2.access, &t3.access}) EXPECT_TRUE(auth.resolve(*a).has_value());
    auth.logout(with_newest ? t3.access : t.access);
    for (const auto* a : {&t.access, &t2.access, &t3.access})
      EXPECT_FALSE(auth.resolve(*a).has_value()) << "logout with the " << (with_newest ? "newest" : "oldest");
    // t3.refresh is the one refresh token of this login not yet spent; the earlier two would be
    // refused even without a logout.
    EXPECT_EQ(code_of([&] { auth.refresh(t3.refresh); }), 401);
  }
  EXPECT_TRUE(auth.resolve(other.access).has_value());  // another login of the same account stays
}

TEST_F(AuthFixture, TokensAreStoredAsDigests) {
  auth.register_account(reg("alice", "a@x.io", "secret123"));
  auto t = auth.login("alice", "secret123");
  auto s = store.prepare("SELECT COUNT(*) FROM tokens WHERE digest = ?1 OR digest = ?2");
  // The raw tokens are compared with the digest column, so a token stored as issued would be
  // counted.
  s.bind(1, t.access).bind(2, t.refresh);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.col_int(0), 0);
}

TEST(Store, TransactionRollsBack) {
  ds::Store st(":memory:");
  st.exec("CREATE TABLE t (v INTEGER)");
  // The insert has already run when the exception is thrown, so the zero count below proves an
  // undo. The table was created outside the transaction and therefore survives it. The exception
  // must also reach the caller unchanged in type.
  EXPECT_THROW(st.transaction([&] {
    st.prepare("INSERT INTO t (v) VALUES (?1)").bind(1, 5).run();
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  auto s = st.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.col_int(0), 0);
}

}  // namespace
