// token_store / token_load / token_clear against the real Secret Service
// (gnome-keyring in the test run's D-Bus session). The locked-store and
// no-service cases run this executable again in a prepared child environment.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/commands.h"

using zv::bridge::Outcome;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Parallel suites share one keyring: every test uses accounts of its own.
std::string account(const std::string& name) {
  return "zv-test-" + std::to_string(::getpid()) + "-" + name;
}

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  }
  void TearDown() override {
    for (const auto& a : used_) zv::commands::token_clear(a);
  }
  std::string use(const std::string& name) {
    used_.push_back(account(name));
    return used_.back();
  }
  std::vector<std::string> used_;
};

TEST_F(Credentials, MissingEntryLoadsNullAndClearsAsSuccess) {
  const std::string a = use("never");
  Outcome load = zv::commands::token_load(a);
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.value.is_null());
  Outcome clear = zv::commands::token_clear(a);
  EXPECT_TRUE(clear.ok) << clear.error;
}

TEST_F(Credentials, SecretsRoundTripUnchangedAndTheLastWriteWins) {
  const std::string a = use("session");
  const std::string b = use("other");
  const std::string secrets[] = {
      R"({"account":"张三","accessToken":"a1","refreshToken":"r1","expiresAt":1760000000000})",
      "second",
      "",                                      // empty stays an empty text
      repeat("a", 1278) + "\xF0\x9F\x98\x80",  // 1280 UTF-16 code units (one surrogate pair)
      repeat("张", 1280),                      // 3840 bytes but 1280 code units
      std::string("nul\0inside", 10),
  };
  ASSERT_TRUE(zv::commands::token_store(b, "untouched").ok);
  for (const auto& s : secrets) {
    Outcome store = zv::commands::token_store(a, s);
    ASSERT_TRUE(store.ok) << store.error;
    Outcome load = zv::commands::token_load(a);
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_TRUE(load.value.is_string());
    EXPECT_EQ(load.value.get<std::string>(), s);
  }
  EXPECT_EQ(zv::commands::token_load(b).value, "untouched");

  Outcome clear = zv::commands::token_clear(a);
  EXPECT_TRUE(clear.ok) << clear.error;
  EXPECT_TRUE(zv::commands::token_load(a).value.is_null());
  EXPECT_EQ(zv::commands::token_load(b).value, "untouched");
}

TEST_F(Credentials, OverlongSecretFailsAndKeepsTheOldOne) {
  const std::string a = use("limit");
  ASSERT_TRUE(zv::commands::token_store(a, "old").ok);
  for (const std::string& s : {repeat("a", 1281), repeat("a", 1279) + "\xF0\x9F\x98\x80", repeat("张", 1281)}) {
    Outcome store = zv::commands::token_store(a, s);
    EXPECT_FALSE(store.ok);
    EXPECT_TRUE(starts_with(store.error, "keyring store: ")) << store.error;
    EXPECT_EQ(zv::commands::token_load(a).value, "old");
  }
}

TEST_F(Credentials, EntriesAreAddressedByServiceAndAccountWithTheirLabel) {
  const std::string a = use("label");
  ASSERT_TRUE(zv::commands::token_store(a, "s3cret").ok);

  // Look the item up without our code: attributes service + account, and its label.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("com.zentrovia.viewer.cn"));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(a.c_str()));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr);
  GList* items = secret_service_search_sync(
      service, nullptr, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(g_list_length(items), 1u);
  auto* item = SECRET_ITEM(items->data);
  gchar* label = secret_item_get_label(item);
  EXPECT_STREQ(label, (a + ".com.zentrovia.viewer.cn").c_str());
  SecretValue* value = secret_item_get_secret(item);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(secret_value_get_text(value), "s3cret");
  secret_value_unref(value);
  g_free(label);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(attrs);
}

TEST_F(Credentials, AccountsThatCannotBeAddressedFail) {
  for (const std::string& bad : {std::string(), repeat("a", 514), std::string("a\0b", 3)}) {
    for (const Outcome& o : {zv::commands::token_store(bad, "x"), zv::commands::token_load(bad),
                             zv::commands::token_clear(bad)}) {
      EXPECT_FALSE(o.ok);
      EXPECT_TRUE(starts_with(o.error, "keyring entry: ")) << o.error;
    }
  }
  const std::string longest = use(repeat("b", 513 - account("").size()));
  EXPECT_TRUE(zv::commands::token_store(longest, "fits").ok);
  EXPECT_EQ(zv::commands::token_load(longest).value, "fits");
}

// ---- child environments -------------------------------------------------------
// The DISABLED_ tests below only run as children started by the tests above.

std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs the child test; true when it ran to the end without a failure (it leaves a mark).
bool run_child(const std::string& kind, const std::string& command) {
  const std::string mark = ::testing::TempDir() + "zv-child-" + kind + "-" + std::to_string(::getpid());
  std::filesystem::remove(mark);
  const std::string full = "ZV_CREDENTIAL_CHILD=" + kind + " ZV_CHILD_MARK=" + mark + " " + command;
  const int rc = std::system(full.c_str());
  const bool marked = std::filesystem::exists(mark);
  std::filesystem::remove(mark);
  return WIFEXITED(rc) && WEXITSTATUS(rc) == 0 && marked;
}

void leave_mark() {
  if (::testing::Test::HasFailure()) return;
  if (const char* mark = std::getenv("ZV_CHILD_MARK")) {
    if (FILE* f = std::fopen(mark, "w")) std::fclose(f);
  }
}

TEST(CredentialsWithoutService, EveryCommandFailsWithItsContext) {
  if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  const std::string dir = ::testing::TempDir() + "zv-nobus-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const bool ok = run_child("nobus", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/none XDG_RUNTIME_DIR=" + dir +
                                        " " + self_exe() + " --gtest_also_run_disabled_tests --gtest_filter=CredentialChild.DISABLED_NoService");
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(ok) << "the child run failed (its output is above)";
}

TEST(CredentialsLocked, ALockedStoreIsAFailureNotAMissingEntry) {
  if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed";
  char tmpl[] = "/tmp/zv-locked-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/data");
  std::filesystem::create_directories(dir + "/run");
  std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
  // A private session and keyring: locking it must not disturb other suites.
  const std::string script =
      "echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
      "gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null || exit 3; "
      "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=CredentialChild.DISABLED_Locked";
  const bool ok = run_child("locked", "XDG_DATA_HOME=" + dir + "/data XDG_RUNTIME_DIR=" + dir +
                                         "/run timeout 60 dbus-run-session -- bash -c '" + script + "' " + self_exe());
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(ok) << "the child run failed (its output is above)";
}

TEST(CredentialChild, DISABLED_NoService) {
  if (std::string(std::getenv("ZV_CREDENTIAL_CHILD") ? std::getenv("ZV_CREDENTIAL_CHILD") : "") != "nobus")
    GTEST_SKIP() << "runs as a child only";
  struct Case {
    Outcome outcome;
    std::string prefix;
  };
  const Case cases[] = {
      {zv::commands::token_load("session"), "keyring load: "},
      {zv::commands::token_store("session", "x"), "keyring store: "},
      {zv::commands::token_clear("session"), "keyring clear: "},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.outcome.ok);
    EXPECT_TRUE(starts_with(c.outcome.error, c.prefix)) << c.outcome.error;
    EXPECT_GT(c.outcome.error.size(), c.prefix.size()) << "the cause is missing";
  }
  leave_mark();
}

TEST(CredentialChild, DISABLED_Locked) {
  if (std::string(std::getenv("ZV_CREDENTIAL_CHILD") ? std::getenv("ZV_CREDENTIAL_CHILD") : "") != "locked")
    GTEST_SKIP() << "runs as a child only";
  ASSERT_TRUE(zv::commands::token_store("session", "kept").ok);
  ASSERT_EQ(zv::commands::token_load("session").value, "kept");

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(login, nullptr);
  GList* objects = g_list_append(nullptr, login);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  g_list_free(objects);

  Outcome load = zv::commands::token_load("session");
  EXPECT_FALSE(load.ok) << "a locked store read as " << load.value.dump();
  EXPECT_TRUE(starts_with(load.error, "keyring load: ")) << load.error;
  Outcome clear = zv::commands::token_clear("session");
  EXPECT_FALSE(clear.ok);
  EXPECT_TRUE(starts_with(clear.error, "keyring clear: ")) << clear.error;
  Outcome store = zv::commands::token_store("session", "new");
  EXPECT_FALSE(store.ok);
  EXPECT_TRUE(starts_with(store.error, "keyring store: ")) << store.error;
  g_object_unref(login);
  g_object_unref(service);
  leave_mark();
}

}  // namespace
