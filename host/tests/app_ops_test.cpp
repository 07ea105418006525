// The program's own operations (app:info, log:write, the restarts, the opener)
// and the one command table that binds every name the document may call.
#include "bridge/app_ops.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bridge/opener_ops.h"
#include "bridge/permissions.h"
#include "commands/table.h"
#include "fake_windows.h"
#include "platform/launcher.h"

using namespace zv::bridge;
using json = nlohmann::ordered_json;

namespace {

// Serves both as the router's own origin and as the origin of each simulated caller, so the tests
// vary the window label, not the origin.
constexpr const char* kOrigin = "app://localhost";

// What the process was asked to do, in order, beside the answers the page got.
struct FakeApp : AppHost {
  // Points at the test's own event list, so restarts and answers share one sequence. It has to be
  // set before restart is called.
  std::vector<std::string>* events = nullptr;
  std::vector<std::string> lines;
  bool replaceable = true;
  bool self_update() override { return replaceable; }
  void restart() override { events->push_back("restart"); }
  void log(const std::string& line) override { lines.push_back(line); }
};

// Records each attempt as "url scheme", plus " with app" when one is named. The attempt is
// recorded before `fail` is returned, so failed opens show up in the list too.
struct FakeLauncher : zv::platform::Launcher {
  std::vector<std::string> opened;
  std::optional<std::string> fail;
  std::optional<std::string> open(const std::string& url, const std::string& scheme,
                                  const std::optional<std::string>& with) override {
    opened.push_back(url + " " + scheme + (with ? " with " + *with : ""));
    return fail;
  }
  std::optional<std::string> relaunch() override { return std::nullopt; }
};

// The app holds a pointer to this object's events, so a Harness must stay where it was built; a
// copy would still write to the first one's list.
struct Harness {
  std::vector<std::string> events;  // "answer ok" / "answer <error>" / "restart"
  std::vector<Outcome> answers;
  FakeApp app;
  // The posting function runs its argument in place, so answers arrive before dispatch returns and
  // the tests can read them on the next line without an event loop.
  Router router{[](std::function<void()> f) { f(); }, kOrigin};

  Harness() {
    app.events = &events;
    add_app_operations(router, app);
  }
  void call(const std::string& cmd, const std::string& args, const std::string& label = "main") {
    router.dispatch({label, kOrigin}, cmd, args, [this](Outcome o) {
      // The error text is read before the next statement moves the outcome away.
      events.push_back(o.ok ? "answer ok" : "answer " + o.error);
      answers.push_back(std::move(o));
    });
  }
};

TEST(AppInfo, NamesTheProgramAndAsksTheProcessWhetherItMayUpdateItself) {
  Harness h;
  // Each round flips the flag and the window together: true from "main", false from "widget". That
  // shows selfUpdate follows the AppHost and that both windows may ask.
  for (bool replaceable : {true, false}) {
    h.app.replaceable = replaceable;
    h.call("app:info", "{}", replaceable ? "main" : "widget");
    ASSERT_TRUE(h.answers.back().ok) << h.answers.back().error;
    // The fields in the order the document's type declares them.
    const json want = {{"name", "ZENTROVIA"},
                       {"version", std::string(zv::app::kVersion)},
                       {"identifier", "com.zentrovia.viewer"},
                       {"updateBase", zv::app::update_base()},
                       {"selfUpdate", replaceable},
                       {"automation", zv::app::deployment().automation}};
    // Comparing dumped text makes the field order count as well as the values, since ordered_json
    // keeps the order written above.
    EXPECT_EQ(h.answers.back().value.dump(), want.dump());
  }
  // The same call from "popup" must be refused by permission, not answered with partial data.
  h.call("app:info", "{}", "popup");
  EXPECT_NE(h.answers.back().error.find("not allowed"), std::string::npos) << h.answers.back().error;
}

// The inputs are raw strings, so their \n is a JSON escape that decodes to a real newline, while
// "\\n" in the expected text is a backslash and an n. In the colour case the newline in the level
// becomes those two characters, escape, NUL and carriage return each become '?', and the tab is
// kept.
TEST(LogWrite, OneLinePerCallNamingTheWindowWithControlCharactersDefused) {
  const struct {
    const char* caller;
    const char* args;
    const char* line;   // what reaches the log; nullptr: nothing
    const char* error;  // the answer's failure text; nullptr: success
  } cases[] = {
      {"main", R"({"level":"info","message":"feed reconnected"})", "[main] info: feed reconnected", nullptr},
      {"widget", R"({"level":"warn","message":"x"})", "[widget] warn: x", nullptr},
      {"main", R"({"level":"error","message":"boom","extra":1})", "[main] error: boom", nullptr},
      // The level is the document's own word; the host only keeps it on one line.
      {"main", R"({"level":"debug","message":""})", "[main] debug: ", nullptr},
      // A page cannot forge a second line, nor colour or rewrite the terminal.
      {"main", R"({"level":"info","message":"a\n[main] error: forged"})", "[main] info: a\\n[main] error: forged",
       nullptr},
      {"main", R"({"level":"in\nfo","message":"\u001b[31mred\u0000\r\tend"})", "[main] in\\nfo: ?[31mred??\tend",
       nullptr},
      {"main", R"({"level":"信息","message":"进球 ⚽"})", "[main] 信息: 进球 ⚽", nullptr},
      {"main", R"({"message":"x"})", nullptr, "invalid args `level` for command `log:write`"},
      {"main", R"({"level":"info","message":7})", nullptr, "invalid args `message` for command `log:write`"},
      {"main", R"({"level":null,"message":"x"})", nullptr, "invalid args `level` for command `log:write`"},
      {"popup", R"({"level":"info","message":"x"})", nullptr,
       "log:write not allowed on window \"popup\" (permission set zentrovia-viewer)"},
  };
  for (const auto& c : cases) {
    // A fresh Harness per case, so lines holds what this one call logged.
    Harness h;
    h.call("log:write", c.args, c.caller);
    // Must be an ASSERT: the checks below index answers[0].
    ASSERT_EQ(h.answers.size(), 1u) << c.args;
    if (c.error) {
      EXPECT_FALSE(h.answers[0].ok) << c.args;
      // rfind at position 0 is a prefix test, so the table may leave out any detail that follows
      // the fixed part of the message.
      EXPECT_EQ(h.answers[0].error.rfind(c.error, 0), 0u) << c.args << ": " << h.answers[0].error;
    } else {
      EXPECT_TRUE(h.answers[0].ok) << c.args << ": " << h.answers[0].error;
    }
    const std::vector<std::string> want = c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    // Compares the whole list: a refused call must have logged nothing and an accepted one exactly
    // one line.
    EXPECT_EQ(h.app.lines, want) << c.args;
  }
}

TEST(Restart, AnswersBeforeTheProcessGoesAndOnlyForTheDocumentsWindows) {
  Harness h;
  h.call("process:restart", "{}");
  // The order is the point: a restart ahead of the answer would leave the page without one.
  EXPECT_EQ(h.events, (std::vector<std::string>{"answer ok", "restart"}));

  Harness refused;
  refused.call("process:restart", "{}", "popup");
  // The window is allowed here but the arguments are an array, not an object. Bad arguments must
  // stop the command before its effect, just as the wrong window does above.
  refused.call("process:restart", "[]");
  ASSERT_EQ(refused.answers.size(), 2u);
  EXPECT_FALSE(refused.answers[0].ok);
  EXPECT_FALSE(refused.answers[1].ok);
  EXPECT_EQ(std::count(refused.events.begin(), refused.events.end(), "restart"), 0);
}

TEST(Opener, OpensOnlyAllowedAddressesThroughTheLauncher) {
  FakeLauncher launcher;
  // The opener goes on using this launcher object, so setting launcher.fail further down changes
  // its later answers.
  const Opener opener(launcher, opener_allow_list(zv::app::deployment()));
  Router router{[](std::function<void()> f) { f(); }, kOrigin};
  add_opener_operations(router, opener);
  std::vector<Outcome> answers;
  auto call = [&](const std::string& args) {
    router.dispatch({"main", kOrigin}, "opener:open_url", args, [&](Outcome o) { answers.push_back(std::move(o)); });
    // Returns a copy of the newest answer, which is already there because the router posts in
    // place.
    return answers.back();
  };
  EXPECT_TRUE(call(R"({"url":"https://checkout.stripe.com/c/pay/1"})").ok);
  EXPECT_TRUE(call(R"({"url":"https://www.paypal.com/checkoutnow","with":"firefox"})").ok);
  // The host was accepted over https just above, so this refusal comes from the scheme alone.
  EXPECT_EQ(call(R"({"url":"http://www.paypal.com/"})").error, "opener: not allowed to open http://www.paypal.com/");
  EXPECT_EQ(call(R"({"with":"firefox"})").error.rfind("invalid args `url`", 0), 0u);
  // From here the launcher itself fails, and its text has to reach the page behind the "opener: "
  // prefix.
  launcher.fail = "Operation not supported";
  EXPECT_EQ(call(R"({"url":"https://pay.stripe.com/x"})").error, "opener: Operation not supported");
  // Three entries from five calls: the http address and the call without a url never reached the
  // launcher, while the failing open did.
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://checkout.stripe.com/c/pay/1 https",
                                                       "https://www.paypal.com/checkoutnow https with firefox",
                                                       "https://pay.stripe.com/x https"}));
}

// The desktop's own registry: naming an application that is not registered for
// the scheme fails before anything starts.
TEST(Opener, TheSystemLauncherRefusesAnApplicationNotRegisteredForTheScheme) {
  auto failed = zv::platform::system_launcher().open("https://checkout.stripe.com/x", "https", "zv-no-such-browser");
  EXPECT_EQ(failed, std::optional<std::string>("no application \"zv-no-such-browser\" opens https addresses"));
}

// Reports success at once on the calling thread, so the command table can be tested without a
// desktop notification service.
struct FakeNotifier : zv::platform::Notifier {
  void show(const zv::platform::Notification&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
};

// Succeeds without network or threads. Its single progress event carries no rid, which lets the
// last check below show that the registered operation adds it.
struct FakeUpdates : UpdateService {
  void check(long, Respond done) override { done(Outcome::success(nullptr)); }
  void download_and_install(int64_t, std::function<void(nlohmann::json)> progress, Respond done) override {
    progress({{"event", "Finished"}, {"data", json::object()}});
    done(Outcome::success(nullptr));
  }
  void close(int64_t) override {}
};

// Every name the permission set grants is in the one table, bound to its seam.
TEST(CommandTable, RegistersEveryGrantedNameOverItsSeams) {
  // post_to_main runs in place on the thread that owns the default context.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  zv::testing::FakeWindows windows;
  std::vector<std::string> events;
  FakeApp app;
  app.events = &events;
  FakeLauncher launcher;
  // An empty allow list is enough, as no address is opened in this test.
  const Opener opener(launcher, {});
  FakeNotifier notifier;
  FakeUpdates updates;
  Router router{[](std::function<void()> f) { f(); }, kOrigin};
  zv::commands::register_commands(router, {windows, app, opener, notifier, updates}, kOrigin);

  // Joins the program's commands with the granted operations, so a name added to either list but
  // left unbound fails the loop.
  std::vector<std::string> names(program_commands().begin(), program_commands().end());
  names.insert(names.end(), granted_operations().begin(), granted_operations().end());
  for (const auto& name : names) {
    // Skipped unless the deployment turns automation on, so its absence from the table is no
    // failure in other builds.
    if (name == "notification:recorded" && !zv::app::deployment().automation) continue;
    std::optional<Outcome> got;
    // Empty arguments: decoding refuses what needs more, nothing reaches the network.
    router.dispatch({"main", kOrigin}, name, "{}", [&](Outcome o) { got = std::move(o); });
    // Each command must have answered by the time dispatch returns; the text streamed here names
    // the one that did not.
    ASSERT_TRUE(got) << name;
    // Any other result will do, even a refused argument, since only a bound name gets as far as
    // decoding.
    EXPECT_NE(got->error, Router::not_found(name)) << name;
  }
  // The restarts reach the process; the updater's progress reaches the windows.
  EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 2) << "app_restart and process:restart";
  // The rid is arbitrary, because FakeUpdates ignores it; what matters is that the same 4 comes
  // back in the emitted event.
  std::optional<Outcome> installed;
  router.dispatch({"main", kOrigin}, "updater:download_and_install", R"({"rid":4})",
                  [&](Outcome o) { installed = std::move(o); });
  ASSERT_TRUE(installed && installed->ok);
  // The keys stand in alphabetical order because nlohmann::json sorts them, unlike the
  // ordered_json used for app:info.
  EXPECT_EQ(windows.log.back(), R"(emit updater://progress {"data":{},"event":"Finished","rid":4})");
  // Pairs with the acquire at the top, so that another thread can own the default context again.
  g_main_context_release(g_main_context_default());
}

}  // namespace
