// token_store / token_load / token_clear against the real Secret Service
// (gnome-keyring in the test run's D-Bus session). The locked-store and
// no-service cases run this executable again in a prepared child environment.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/main_loop.h"
#include "bridge/router.h"
#include "commands/commands.h"
#include "commands/table.h"

using zv::bridge::Outcome;
using json = nlohmann::ordered_json;

namespace {

// rfind with position 0 can only match at the very start, so a prefix that turns up later in the
// text does not count. An empty prefix matches every string.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Parallel suites share one keyring: every test uses accounts of its own.
std::string account(const std::string& name) {
  // The process id keeps apart test runs that share the keyring; within one process the tests must
  // pass different names. Process 4321 and "label" give "zv-test-4321-label".
  return "zv-test-" + std::to_string(::getpid()) + "-" + name;
}

// n counts copies of the unit, not bytes: repeat("张", 1280) is 3840 bytes long, because each copy
// takes three bytes in UTF-8.
std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Fixture for the tests that run against the session's real keyring. Accounts taken through use()
// are cleared after the test, also when an ASSERT leaves the body early, so nothing stays behind
// for later runs.
class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all, so a child started with a
    // prepared environment never works through these cases there.
    if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  }
  void TearDown() override {
    // The outcome is ignored on purpose: some tests have already cleared their account, and
    // clearing a missing entry counts as success.
    for (const auto& a : used_) zv::commands::token_clear(a);
  }
  // The account is noted before the test stores anything under it, so cleanup also covers a test
  // that fails halfway. The name is returned by value, so it stays valid when a later call makes
  // the vector grow.
  std::string use(const std::string& name) {
    used_.push_back(account(name));
    return used_.back();
  }
  std::vector<std::string> used_;
};

TEST_F(Credentials, MissingEntryLoadsNullAndClearsAsSuccess) {
  const std::string a = use("never");
  // A missing entry is a success that carries null. Callers tell "nothing stored" from "could not
  // read" by ok alone, which the locked-store case further down relies on.
  Outcome load = zv::commands::token_load(a);
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.value.is_null());
  Outcome clear = zv::commands::token_clear(a);
  EXPECT_TRUE(clear.ok) << clear.error;
}

TEST_F(Credentials, SecretsRoundTripUnchangedAndTheLastWriteWins) {
  const std::string a = use("session");
  const std::string b = use("other");
  // All of these go to the same account one after another, so each round also checks that the new
  // secret replaced the one before. The last one is built with an explicit length of 10 (3 + 1 +
  // 6), since otherwise the text would end at its NUL.
  const std::string secrets[] = {
      R"({"account":"张三","accessToken":"a1","refreshToken":"r1","expiresAt":1760000000000})",
      "second",
      "",                                      // empty stays an empty text
      repeat("a", 1278) + "\xF0\x9F\x98\x80",  // 1280 UTF-16 code units (one surrogate pair)
      repeat("张", 1280),                      // 3840 bytes but 1280 code units
      std::string("nul\0inside", 10),
  };
  // The second account is written once and read again after all the writes to the first and after
  // its clear, which shows that neither operation reaches beyond its own account.
  ASSERT_TRUE(zv::commands::token_store(b, "untouched").ok);
  for (const auto& s : secrets) {
    Outcome store = zv::commands::token_store(a, s);
    ASSERT_TRUE(store.ok) << store.error;
    Outcome load = zv::commands::token_load(a);
    ASSERT_TRUE(load.ok) << load.error;
    // This is what separates an empty secret from a missing one: the first loads as the string "",
    // the second as null.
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
  // Each secret is 1281 UTF-16 code units, one more than the longest that round-trips above. The
  // second is 1279 + 2 for the surrogate pair; it has only 1280 characters, so a limit that
  // counted code points would let it through. The third is 3843 bytes, yet fails by one unit just
  // like the plain ASCII one.
  for (const std::string& s : {repeat("a", 1281), repeat("a", 1279) + "\xF0\x9F\x98\x80", repeat("张", 1281)}) {
    Outcome store = zv::commands::token_store(a, s);
    EXPECT_FALSE(store.ok);
    EXPECT_TRUE(starts_with(store.error, "keyring store: ")) << store.error;
    // A refused store must leave the existing entry as it was; it may not delete or truncate the
    // old secret first.
    EXPECT_EQ(zv::commands::token_load(a).value, "old");
  }
}

TEST_F(Credentials, EntriesAreAddressedByServiceAndAccountWithTheirLabel) {
  const std::string a = use("label");
  ASSERT_TRUE(zv::commands::token_store(a, "s3cret").ok);

  // Look the item up without our code: attributes service + account, and its label.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  // The table is made without destroy functions, so it only borrows these pointers: the account
  // string has to outlive it. The casts are needed because GLib takes plain void pointers; hashing
  // and comparing only read them.
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("com.zentrovia.viewer.cn"));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(a.c_str()));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr);
  // SECRET_SEARCH_ALL is what gives the count below its meaning, as without it the search stops at
  // one match and a duplicate would go unseen. SECRET_SEARCH_LOAD_SECRETS fetches the secret along
  // with the item, so that secret_item_get_secret has a value to return.
  GList* items = secret_service_search_sync(
      service, nullptr, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(g_list_length(items), 1u);
  auto* item = SECRET_ITEM(items->data);
  gchar* label = secret_item_get_label(item);
  // The label is the account, a dot and the service, so it changes if either attribute does.
  EXPECT_STREQ(label, (a + ".com.zentrovia.viewer.cn").c_str());
  SecretValue* value = secret_item_get_secret(item);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(secret_value_get_text(value), "s3cret");
  // The secret and the label are the caller's to release, while the item is borrowed from the list
  // and stays valid only until the list is freed with its elements.
  secret_value_unref(value);
  g_free(label);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(attrs);
}

TEST_F(Credentials, AccountsThatCannotBeAddressedFail) {
  // An empty name, one of 514 bytes and one with a NUL inside. The last is given its length of 3,
  // or it would shrink to the valid name "a".
  for (const std::string& bad : {std::string(), repeat("a", 514), std::string("a\0b", 3)}) {
    for (const Outcome& o : {zv::commands::token_store(bad, "x"), zv::commands::token_load(bad),
                             zv::commands::token_clear(bad)}) {
      EXPECT_FALSE(o.ok);
      // All three operations report the same "keyring entry: " prefix here instead of their own,
      // which marks the account as the cause and not the operation.
      EXPECT_TRUE(starts_with(o.error, "keyring entry: ")) << o.error;
    }
  }
  // account("") is just the prefix, so the padding brings the whole name to exactly 513 bytes, one
  // below the refused length. With process id 4321 the prefix has 13 characters and 500 letters
  // are added.
  const std::string longest = use(repeat("b", 513 - account("").size()));
  EXPECT_TRUE(zv::commands::token_store(longest, "fits").ok);
  EXPECT_EQ(zv::commands::token_load(longest).value, "fits");
}

// ---- as commands: off the main loop ---------------------------------------------

// The real router over the real commands, answering on this thread's GLib main
// loop the way the shell does. A ticker stands for the windows' painting.
class OnMainLoop {
 public:
  OnMainLoop()
      : loop_(g_main_loop_new(nullptr, FALSE)),
        router_(zv::platform::post_to_main, "app://localhost") {
    zv::bridge::add_program_commands(router_, zv::commands::program_commands([] {}));
    // The timer keeps a raw pointer to this object, so the object must stay where it was built.
    // Besides counting, it wakes the loop about every 10 ms, which run_until needs in order to
    // notice its deadline.
    ticker_ = g_timeout_add(
        10,
        [](gpointer self) -> gboolean {
          ++static_cast<OnMainLoop*>(self)->ticks;
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The ticker has to be removed first: it sits in the default main context, which outlives this
  // object, and would otherwise go on writing to ticks.
  ~OnMainLoop() {
    g_source_remove(ticker_);
    g_main_loop_unref(loop_);
  }

  // Sends one command; its answer is appended to `answers` on the main loop.
  void send(const std::string& cmd, const json& args) {
    // The callback holds a raw this, so a test waits for its answers before the object leaves
    // scope. The origin given here is the same one the router was built with.
    router_.dispatch({"main", "app://localhost"}, cmd, args.dump(), [this](Outcome o) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread_) << "answered off the main thread";
      answers.push_back(std::move(o));
    });
  }

  // Runs the loop until `done` holds or the time is up; false on timeout.
  template <typename Done>
  bool run_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop. A condition that is always false turns the call into "keep the loop
    // running for this long".
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // TRUE blocks until some source is ready. The ticker makes sure that happens soon even if no
      // answer ever arrives, so the time limit is overrun by little more than one tick or handler.
      g_main_context_iteration(nullptr, TRUE);
    }
    return true;
  }

  // A respond for calling a command directly: carried to the main loop like the router does.
  zv::bridge::Respond collect() {
    // The outcome is moved into the posted closure, and the list is touched only once that closure
    // runs on the main loop. The inner lambda is mutable because a const capture would be copied
    // instead of moved.
    return [this](Outcome o) { zv::platform::post_to_main([this, o = std::move(o)]() mutable { answers.push_back(std::move(o)); }); };
  }

  // Filled and read on the main loop's thread, which is why there is no lock. Entries are in order
  // of arrival, so an index matches the order sent only if the commands answer in that order.
  std::vector<Outcome> answers;
  int ticks = 0;

 private:

  GMainLoop* loop_;
  guint ticker_ = 0;
  // Taken at construction, so the object must be built on the same thread that later calls
  // run_until.
  std::thread::id main_thread_ = std::this_thread::get_id();
  // Declared last and therefore destroyed first, while the answers and the counter still exist.
  zv::bridge::Router router_;
};

TEST_F(Credentials, CommandsAnswerLaterAndInTheOrderSent) {
  const std::string a = use("async");
  OnMainLoop main;
  const std::string record = R"({"account":"张三","accessToken":"a","refreshToken":"r","expiresAt":1})";
  // All six are sent without waiting in between. The load at index 2 must see the second store's
  // record and not "first", and the load at index 4 must see the clear; so the work itself has to
  // run in the order sent, not just the answers.
  main.send("token_store", {{"account", a}, {"secret", "first"}});
  main.send("token_store", {{"account", a}, {"secret", record}});
  main.send("token_load", {{"account", a}});
  main.send("token_clear", {{"account", a}});
  main.send("token_load", {{"account", a}});
  // One unit over the limit of 1280, so the last answer is a failure: an error has to keep its
  // place in the order as well.
  main.send("token_store", {{"account", a}, {"secret", std::string(1281, 'x')}});
  ASSERT_TRUE(main.run_until([&] { return main.answers.size() == 6; }));
  for (int i : {0, 1, 3}) EXPECT_TRUE(main.answers[i].ok) << i << ": " << main.answers[i].error;
  EXPECT_EQ(main.answers[2].value, record);
  EXPECT_TRUE(main.answers[4].ok);
  EXPECT_TRUE(main.answers[4].value.is_null());
  EXPECT_FALSE(main.answers[5].ok);
  EXPECT_TRUE(starts_with(main.answers[5].error, "keyring store: ")) << main.answers[5].error;
}

// A store that waits until the test lets it answer, like one showing a prompt.
class HeldStore final : public zv::platform::CredentialStore {
 public:
  // Reports its arrival, then blocks until release(). The returned text is the failure's cause,
  // which the command puts after its own prefix; an empty optional would mean success.
  std::optional<std::string> store(std::string_view, std::string_view) override {
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    // Bounded, so that a store run in place fails the test instead of hanging it.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
    finished_ = true;
    return std::string("The operation was cancelled");
  }
  zv::platform::LoadResult load(std::string_view) override { return {}; }
  std::optional<std::string> clear(std::string_view) override { return std::nullopt; }

  bool entered() {
    std::lock_guard lock(mu_);
    return entered_;
  }
  bool finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  // Guards the three flags below, which the storing thread and the test's thread both use.
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false, finished_ = false;
};

TEST_F(Credentials, AStoreThatWaitsDoesNotHoldUpTheMainLoop) {
  HeldStore held;
  OnMainLoop main;
  // HeldStore cannot be copied, so the command works on this very object and it must live until
  // store() has returned. Waiting for the answer at the end of the test ensures that.
  zv::commands::token_store("session", "x", main.collect(), held);
  // Had the store run in place, the call above would have come back only after the 10 second
  // limit, with finished already set.
  ASSERT_FALSE(held.finished()) << "the command waited for the store";
  ASSERT_TRUE(main.run_until([&] { return held.entered(); }, std::chrono::seconds(5)));
  const int before = main.ticks;
  // Lets the loop run for 300 ms while the store is held. A 10 ms ticker gives about 30 ticks in
  // that time; asking for only 5 leaves room for a busy machine.
  main.run_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_GE(main.ticks - before, 5) << "the main loop stalled while the store waited";
  EXPECT_TRUE(main.answers.empty());
  held.release();
  ASSERT_TRUE(main.run_until([&] { return !main.answers.empty(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(main.answers[0].ok);
  EXPECT_EQ(main.answers[0].error, "keyring store: The operation was cancelled");
}

// ---- child environments -------------------------------------------------------
// The DISABLED_ tests below only run as children started by the tests above.

std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A child's keyring daemon may still be removing its socket directory while the
// tree goes: an entry vanishing under remove_all is not a failure; try again.
void remove_tree(const std::string& dir) {
  // Up to 20 tries with 50 ms between them, so about a second at most. After that it gives up
  // silently, since leftover files should not fail a test.
  for (int i = 0; i < 20; ++i) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // An error with the directory gone still counts as done: something else removed the last
    // entries first.
    if (!ec || !std::filesystem::exists(dir)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Runs the child test; true when it ran to the end without a failure (it leaves a mark).
bool run_child(const std::string& kind, const std::string& command) {
  // The mark is needed because a gtest run also exits with 0 when its test was skipped. Kind and
  // process id keep the marks of parallel runs apart, and an old one is removed first so that it
  // cannot pass for this run's.
  const std::string mark = ::testing::TempDir() + "zv-child-" + kind + "-" + std::to_string(::getpid());
  std::filesystem::remove(mark);
  // The settings stand in front of the command as shell assignments, so the command may begin with
  // further assignments of its own. The kind must equal the text that the child test compares
  // with, or the child skips itself and leaves no mark.
  const std::string full = "ZV_CREDENTIAL_CHILD=" + kind + " ZV_CHILD_MARK=" + mark + " " + command;
  const int rc = std::system(full.c_str());
  const bool marked = std::filesystem::exists(mark);
  std::filesystem::remove(mark);
  // The exit status means something only if the process ended normally, hence the order of the
  // checks.
  return WIFEXITED(rc) && WEXITSTATUS(rc) == 0 && marked;
}

// Must be the last step of a child test. A failed ASSERT returns before reaching it, and a failed
// EXPECT is caught by HasFailure, so the file appears only after a full run without failures. It
// stays empty; its existence is the message.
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
  // The bus address names a socket that is never created in the fresh directory, so connecting
  // fails. The DISABLED_ prefix keeps the child test out of normal runs, which is why the extra
  // flag is passed.
  const bool ok = run_child("nobus", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/none XDG_RUNTIME_DIR=" + dir +
                                        " " + self_exe() + " --gtest_also_run_disabled_tests --gtest_filter=CredentialChild.DISABLED_NoService");
  remove_tree(dir);
  EXPECT_TRUE(ok) << "the child run failed (its output is above)";
}

TEST(CredentialsLocked, ALockedStoreIsAFailureNotAMissingEntry) {
  if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed";
  // A writable array, because mkdtemp replaces the six X characters in place.
  char tmpl[] = "/tmp/zv-locked-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/data");
  std::filesystem::create_directories(dir + "/run");
  // Sets the mode to 0700, as a runtime directory is expected to be accessible to its owner only.
  std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
  // A private session and keyring: locking it must not disturb other suites.
  const std::string script =
      "echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
      "gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null || exit 3; "
      "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=CredentialChild.DISABLED_Locked";
  // The executable's path follows the script and so becomes its $0. The script sits in single
  // quotes, which keeps the outer shell from expanding $0 and means it may not contain a single
  // quote itself. Its exec hands the test's exit status on to run_child, and exit 3 covers a
  // service that does not appear within 10 seconds.
  const bool ok = run_child("locked", "XDG_DATA_HOME=" + dir + "/data XDG_RUNTIME_DIR=" + dir +
                                         "/run timeout 60 dbus-run-session -- bash -c '" + script + "' " + self_exe());
  remove_tree(dir);
  EXPECT_TRUE(ok) << "the child run failed (its output is above)";
}

// A desktop whose keyring has no default collection: storing asks the user to
// create one (a real gcr prompt on a private X display). Cancelling it fails the
// store; while it is shown the main loop must keep running.
TEST(CredentialsPrompt, ACancelledKeyringPromptFailsTheStoreWithoutHoldingUpTheMainLoop) {
  if (std::getenv("ZV_CREDENTIAL_CHILD")) GTEST_SKIP() << "child run";
  if (std::system("command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null && "
                  "command -v gnome-keyring-daemon >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run, dbus-run-session and gnome-keyring-daemon are needed";
  char tmpl[] = "/tmp/zv-prompt-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/data");
  std::filesystem::create_directories(dir + "/run");
  std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
  // Started without a password: no login keyring, so no default collection.
  const std::string script =
      "gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1; "
      "gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null || exit 3; "
      "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=CredentialChild.DISABLED_Prompt";
  // The 90 second limit has to stay above the child's own waits: up to 10 for the service, 30 for
  // the prompt, half a second of ticking and two answers of up to 20 each, about 80 in all.
  const bool ok = run_child("prompt", "XDG_DATA_HOME=" + dir + "/data XDG_RUNTIME_DIR=" + dir +
                                          "/run timeout 90 xvfb-run -a dbus-run-session -- bash -c '" + script +
                                          "' " + self_exe() + " 2>/dev/null");
  remove_tree(dir);
  EXPECT_TRUE(ok) << "the child run failed (its output is above)";
}

constexpr const char* kPrompter = "org.gnome.keyring.SystemPrompter";

// The prompter's process id while it runs (it is started for a prompt), else 0.
guint32 prompter_pid(GDBusConnection* bus) {
  GError* error = nullptr;
  // The bus daemon answers this call with an error while nobody owns the name. That is the normal
  // state before a prompt appears, so the error is dropped and turned into 0, and the caller
  // simply asks again.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                            g_variant_new("(s)", kPrompter), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  if (error) g_error_free(error);
  if (!r) return 0;
  guint32 pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  return pid;
}

TEST(CredentialChild, DISABLED_Prompt) {
  // The variable is checked for null first, since a std::string may not be built from a null
  // pointer.
  if (std::string(std::getenv("ZV_CREDENTIAL_CHILD") ? std::getenv("ZV_CREDENTIAL_CHILD") : "") != "prompt")
    GTEST_SKIP() << "runs as a child only";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr);
  {
    // The inner scope ends the router and its ticker before the bus connection is released and the
    // mark is written.
    OnMainLoop main;
    main.send("token_store", {{"account", "session"}, {"secret", "not remembered"}});
    guint32 pid = 0;
    // The condition also stores the process id it finds, which is needed below to end the
    // prompter. It asks the bus again after every turn of the loop.
    ASSERT_TRUE(main.run_until([&] { return (pid = prompter_pid(bus)) != 0; }, std::chrono::seconds(30)))
        << "no keyring prompt appeared";
    const int before = main.ticks;
    // Ticks are counted only from here, when the prompt is known to be up. Half a second allows
    // about 50 of them, and 10 are required.
    main.run_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_GE(main.ticks - before, 10) << "the main loop stalled while the prompt was shown";
    EXPECT_TRUE(main.answers.empty()) << "answered before the prompt was dealt with";

    ::kill(static_cast<pid_t>(pid), SIGTERM);  // the user cancels
    ASSERT_TRUE(main.run_until([&] { return main.answers.size() == 1; }));
    EXPECT_FALSE(main.answers[0].ok);
    EXPECT_TRUE(starts_with(main.answers[0].error, "keyring store: ")) << main.answers[0].error;
    // The error must be longer than the bare prefix, so that the user is told a reason.
    EXPECT_GT(main.answers[0].error.size(), std::string("keyring store: ").size()) << "the cause is missing";

    // The cancelled store must leave nothing behind, and a keyring without a default collection
    // must still read as "no entry" instead of as an error.
    main.send("token_load", {{"account", "session"}});
    ASSERT_TRUE(main.run_until([&] { return main.answers.size() == 2; }));
    EXPECT_TRUE(main.answers[1].ok) << main.answers[1].error;
    EXPECT_TRUE(main.answers[1].value.is_null());
  }
  g_object_unref(bus);
  leave_mark();
}

TEST(CredentialChild, DISABLED_NoService) {
  if (std::string(std::getenv("ZV_CREDENTIAL_CHILD") ? std::getenv("ZV_CREDENTIAL_CHILD") : "") != "nobus")
    GTEST_SKIP() << "runs as a child only";
  struct Case {
    Outcome outcome;
    std::string prefix;
  };
  // The three commands run while the array is being built, each paired with the prefix of its own
  // operation.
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
  // Storing and reading back while the keyring is open proves that the entry exists and the
  // service works, so the failures after locking can only come from the lock.
  ASSERT_TRUE(zv::commands::token_store("session", "kept").ok);
  ASSERT_EQ(zv::commands::token_load("session").value, "kept");

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(login, nullptr);
  // The list only borrows the collection: g_list_free releases the list's nodes, and the
  // collection's own reference is dropped at the end.
  GList* objects = g_list_append(nullptr, login);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  g_list_free(objects);

  // Null here would tell the caller that no token was ever saved, although one is there and only
  // out of reach for now.
  Outcome load = zv::commands::token_load("session");
  EXPECT_FALSE(load.ok) << "a locked store read as " << load.value.dump();
  EXPECT_TRUE(starts_with(load.error, "keyring load: ")) << load.error;
  // Clearing a missing entry succeeds, but here the entry exists and cannot be removed; reporting
  // success would claim that the token is gone.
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
