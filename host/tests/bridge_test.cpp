// Command routing: argument decoding, dispatch, permission set, replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.h"
#include "bridge/notifications.h"
#include "bridge/window_ops.h"
#include "bridge/permissions.h"
#include "bridge/program_commands.h"
#include "bridge/router.h"
#include "bridge/updater_ops.h"
#include "fake_windows.h"
#include "updater/service.h"

using namespace zv::bridge;
using zv::testing::FakeWindows;
using json = nlohmann::ordered_json;

namespace {

// The origin the router is built with. Calls carry it too unless a test passes another one.
constexpr const char* kOrigin = "app://localhost";

// What the fake commands saw. A test reads log to learn whether a command ran at all, and body and
// token to see how optional arguments were decoded.
struct Calls {
  std::vector<std::string> log;
  std::optional<std::string> body, token;
  Respond pending;  // last async respond, answered by the test
};

// The fakes cover the ways a command can answer: returning an Outcome, calling respond before it
// returns, or keeping respond for later. They hold calls by reference, so it must outlive the
// commands made here.
ProgramCommands fakes(Calls& calls) {
  ProgramCommands c;
  c.get_endpoints = [&] {
    calls.log.push_back("get_endpoints");
    return Outcome::success({{"apiBase", "http://x/api"}, {"wsBase", "ws://x/ws"}});
  };
  // Parks respond without answering, so a test can answer late, twice or not at all.
  c.api_request = [&](std::string method, std::string path, std::optional<std::string> body,
                      std::optional<std::string> token, Respond respond) {
    calls.log.push_back("api_request " + method + " " + path);
    calls.body = body;
    calls.token = token;
    calls.pending = std::move(respond);
  };
  c.upload_avatar = [&](std::string, std::string filename, std::string mime, std::string, Respond respond) {
    calls.log.push_back("upload_avatar " + filename + " " + mime);
    calls.pending = std::move(respond);
  };
  c.token_store = [&](std::string a, std::string, Respond respond) {
    calls.log.push_back("token_store " + a);
    respond(Outcome::success());
  };
  c.token_load = [&](std::string a, Respond respond) {
    calls.log.push_back("token_load " + a);
    // Fails on purpose, to show that a command's own error text reaches the page.
    respond(Outcome::failure("keyring load: locked"));
  };
  c.token_clear = [&](std::string a, Respond respond) {
    calls.log.push_back("token_clear " + a);
    respond(Outcome::success());
  };
  c.app_restart = [&] {
    calls.log.push_back("app_restart");
    return Outcome::success();
  };
  return c;
}

// Collects the answers a dispatch produces; posting counts hops to "main".
struct Harness {
  // Declared first so late answers (a pending reply dropped at teardown) still land.
  std::vector<Outcome> answers;
  int posts = 0;
  // Declared before router, because the fakes registered there refer to it.
  Calls calls;
  // The post function runs its task at once, so a posted answer has landed by the time the call
  // returns and no test has to wait.
  Router router{[this](std::function<void()> f) { ++posts, f(); }, kOrigin};

  Harness() { add_program_commands(router, fakes(calls)); }

  void call(const std::string& cmd, const std::string& args, const std::string& label = "main",
            const std::string& origin = kOrigin) {
    // Each answer goes into the vector, so a second one to the same call would be visible as an
    // extra element.
    router.dispatch({label, origin}, cmd, args, [this](Outcome o) { answers.push_back(std::move(o)); });
  }
  // Valid only once an answer has arrived, since back() on an empty vector is undefined.
  const Outcome& last() const { return answers.back(); }
};

// The fields called and error_part are independent. The first row sets both, for a command that
// runs and then fails; rows with only an error must be refused before the command is reached.
TEST(Router, DecodesProgramCommandArguments) {
  const struct {
    const char* cmd;
    const char* args;
    const char* called;  // nullptr: refused before the command runs
    const char* error_part;
  } cases[] = {
      {"token_load", R"({"account":"session"})", "token_load session", "keyring load: locked"},
      {"token_load", R"({})", nullptr, "invalid args `account` for command `token_load`"},
      {"token_load", R"({"account":null})", nullptr, "`account`"},
      {"token_load", R"({"account":7})", nullptr, "`account`"},
      {"token_load", R"({"Account":"session"})", nullptr, "`account`"},  // keys match exactly
      {"token_store", R"({"account":"session","secret":"s","extra":1})", "token_store session", nullptr},
      {"token_store", R"({"account":"session"})", nullptr, "`secret` for command `token_store`"},
      {"token_clear", R"({"account":"session"})", "token_clear session", nullptr},
      {"upload_avatar", R"({"bytesBase64":"QQ==","filename":"a.png","mime":"image/png","token":null})", nullptr,
       "`token` for command `upload_avatar`"},
      {"upload_avatar", R"({"bytesbase64":"QQ==","filename":"a.png","mime":"image/png","token":"t"})", nullptr,
       "`bytesBase64`"},
      {"api_request", R"({"method":"GET"})", nullptr, "`path` for command `api_request`"},
      {"api_request", R"({"method":"GET","path":"/x","body":5})", nullptr, "`body`"},
      {"get_endpoints", R"({"anything":true})", "get_endpoints", nullptr},
      {"app_restart", R"({})", "app_restart", nullptr},
      {"get_endpoints", R"(["not","an","object"])", nullptr, "invalid args for command `get_endpoints`"},
      {"get_endpoints", R"({oops)", nullptr, "invalid args for command `get_endpoints`"},
  };
  for (const auto& c : cases) {
    // A new harness for each row, so the log and the answers start empty and their sizes belong to
    // this row alone.
    Harness h;
    h.call(c.cmd, c.args);
    // Holds because the table lets no api_request or upload_avatar through; those would park their
    // respond and leave answers empty.
    ASSERT_EQ(h.answers.size(), 1u) << c.cmd << " " << c.args;
    if (c.called) {
      ASSERT_EQ(h.calls.log.size(), 1u) << c.args;
      EXPECT_EQ(h.calls.log[0], c.called);
    } else {
      EXPECT_TRUE(h.calls.log.empty()) << c.cmd << " " << c.args << " ran";
    }
    if (c.error_part) {
      EXPECT_FALSE(h.last().ok) << c.args;
      EXPECT_NE(h.last().error.find(c.error_part), std::string::npos) << h.last().error;
    } else {
      EXPECT_TRUE(h.last().ok) << c.args << ": " << h.last().error;
    }
  }
}

TEST(Router, ApiRequestBodyAndTokenMayBeAbsentOrNull) {
  Harness h;
  h.call("api_request", R"({"method":"get","path":"/matches"})");
  // The method arrives as "get": the router passes it on as written.
  ASSERT_EQ(h.calls.log, std::vector<std::string>{"api_request get /matches"});
  EXPECT_FALSE(h.calls.body.has_value());
  EXPECT_FALSE(h.calls.token.has_value());
  EXPECT_TRUE(h.answers.empty());  // async: no answer until the command responds

  // The second call replaces the parked respond of the first. Only the decoded arguments matter
  // here: the body is present, and a null token counts as absent.
  h.call("api_request", R"({"method":"POST","path":"/x","body":"{}","token":null})");
  EXPECT_EQ(h.calls.body, std::optional<std::string>("{}"));
  EXPECT_FALSE(h.calls.token.has_value());
}

TEST(Router, AsyncRepliesAreAnsweredOnceOnTheMainLoop) {
  Harness h;
  h.call("api_request", R"({"method":"GET","path":"/x","token":"t"})");
  ASSERT_TRUE(h.calls.pending);
  EXPECT_EQ(h.calls.token, std::optional<std::string>("t"));
  // Taken before the answer, so that posts made while dispatching do not disturb the count below.
  const int posts_before = h.posts;
  h.calls.pending(Outcome::success({{"status", 200}, {"body", ""}, {"retryAfter", nullptr}}));
  // The second use of the same respond must vanish: no further answer, and by the count below no
  // further post either.
  h.calls.pending(Outcome::failure("request: late duplicate"));
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_TRUE(h.last().ok);
  EXPECT_EQ(h.last().value["status"], 200);
  EXPECT_EQ(h.posts, posts_before + 1);
}

TEST(Router, ADroppedAsyncReplyStillSettlesThePage) {
  Harness h;
  h.call("upload_avatar", R"({"bytesBase64":"QQ==","filename":"a.png","mime":"image/png","token":"t"})");
  ASSERT_TRUE(h.answers.empty());
  // Assigning nullptr destroys the stored callback. Its destruction is what triggers the failure
  // answer, so a page never waits forever on a lost respond.
  h.calls.pending = nullptr;  // the command lost its respond without answering
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_FALSE(h.last().ok);
  EXPECT_EQ(h.last().error, "upload_avatar: no reply");
}

TEST(Router, UnknownCommandsAndOperationsAreNotFound) {
  Harness h;
  // One letter short of a real name, and the next call differs only in case: names are matched
  // exactly.
  h.call("get_endpoint", "{}");
  h.call("Get_Endpoints", "{}");
  // This name is also outside the permission set, yet the error is "not found", so an unregistered
  // name is reported as such before permissions come into it.
  h.call("window:set_size", R"({"width":10,"height":10})");  // not registered here
  ASSERT_EQ(h.answers.size(), 3u);
  for (auto& a : h.answers) EXPECT_EQ(a.error.rfind("command ", 0), 0u) << a.error;
  EXPECT_EQ(h.answers[0].error, "command get_endpoint not found");
  EXPECT_TRUE(h.calls.log.empty());
}

// Registers seven operations that each just log their caller, then calls them all from the widget.
// The log shows which ones got through; the permission set decides that, not registration.
TEST(Router, ShellOperationsFollowThePermissionSet) {
  const char* ops[] = {"window:close", "window:set_always_on_top", "window:start_dragging", "window:set_size",
                       "window:set_position", "process:exit", "opener:reveal_item_in_dir"};
  Harness h;
  std::vector<std::string> ran;
  for (const char* op : ops) {
    // op is captured by value because the loop variable changes; the text it points to is a
    // literal and stays valid.
    h.router.add_operation(op, [&ran, op](const Caller& c, const json&, Respond r) {
      ran.push_back(c.label + " " + op);
      r(Outcome::success());
    });
  }
  for (const char* op : ops) h.call(op, "{}", "widget");
  // The widget may close itself, stay on top and be dragged; it may not
  // resize or move itself by position, exit the process or reveal files.
  EXPECT_EQ(ran, (std::vector<std::string>{"widget window:close", "widget window:set_always_on_top",
                                           "widget window:start_dragging"}));
  // Refused calls are answered too, so there is one answer for each operation.
  ASSERT_EQ(h.answers.size(), 7u);
  // Index 3 is window:set_size in ops, the first refused one. The text names the operation, the
  // window and the permission set.
  EXPECT_EQ(h.answers[3].error,
            "window:set_size not allowed on window \"widget\" (permission set zentrovia-viewer)");
  EXPECT_FALSE(h.answers[4].ok);
}

// A call needs both a known window label and the document's own origin. The first four calls each
// miss one of the two, and only the last has both.
TEST(Router, OtherWindowsAndForeignPagesGetNothing) {
  Harness h;
  h.router.add_operation("app:info", [](const Caller&, const json&, Respond r) { r(Outcome::success("info")); });
  h.call("get_endpoints", "{}", "popup");
  h.call("app:info", "{}", "popup");
  h.call("get_endpoints", "{}", "main", "https://evil.example");
  h.call("app:info", "{}", "widget", "http://localhost:1421");
  h.call("app:info", "{}", "widget");
  ASSERT_EQ(h.answers.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(h.answers[i].ok) << i;
    EXPECT_NE(h.answers[i].error.find("not allowed"), std::string::npos) << h.answers[i].error;
  }
  EXPECT_TRUE(h.answers[4].ok);
  // The refused get_endpoints calls never reached the command.
  EXPECT_TRUE(h.calls.log.empty());
}

// Checks the full product of 5 labels and 27 names, 135 pairs. 22 names are granted and 2 labels
// accepted, so 44 pairs are allowed. "Main" and the empty label show that labels match exactly.
TEST(Permissions, Matrix) {
  const std::vector<std::string> labels = {"main", "widget", "other", "", "Main"};
  const std::vector<std::pair<std::string, bool>> cmds = {
      {"get_endpoints", true},         {"api_request", true},        {"upload_avatar", true},
      {"token_store", true},           {"token_load", true},         {"token_clear", true},
      {"app_restart", true},           {"app:info", true},           {"event:emit", true},
      {"window:create", true},         {"window:close", true},       {"window:set_always_on_top", true},
      {"window:set_focus", true},      {"window:start_dragging", true}, {"window:exists", true},
      {"opener:open_url", true},       {"process:restart", true},    {"updater:check", true},
      {"updater:download_and_install", true}, {"log:write", true}, {"notification:show", true},
      {"window:state", true},
      {"window:set_size", false},      {"window:set_position", false}, {"process:exit", false},
      {"opener:reveal_item_in_dir", false}, {"opener:open_path", false},
  };
  for (const auto& label : labels) {
    const bool window_ok = label == "main" || label == "widget";
    for (const auto& [cmd, granted] : cmds) {
      // Both origins are the same here, which leaves only label and name to decide.
      EXPECT_EQ(permitted(label, kOrigin, kOrigin, cmd), window_ok && granted) << label << " " << cmd;
    }
  }
}

TEST(WindowCreate, DecodesOptionsAndKeepsAddressesOnTheDocument) {
  auto ok = decode_window_create(json::parse(R"({"label":"widget","url":"index.html?view=widget","title":"小组件",
      "width":360,"height":520,"minWidth":300,"minHeight":400,"x":20,"y":30,"alwaysOnTop":true,
      "resizable":false,"decorations":false,"skipTaskbar":true,"focus":false})"),
                                 kOrigin);
  // The streamed text is evaluated only when the check fails, and then the variant does hold an
  // ArgError.
  ASSERT_TRUE(std::holds_alternative<zv::app::WindowConfig>(ok)) << std::get<ArgError>(ok).text;
  auto w = std::get<zv::app::WindowConfig>(ok);
  // The relative address came back joined to the origin.
  EXPECT_EQ(w.url, "app://localhost/index.html?view=widget");
  EXPECT_EQ(w.width, 360);
  EXPECT_EQ(w.min_height, 400);
  EXPECT_TRUE(w.has_position);
  EXPECT_EQ(w.y, 30);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.focus);

  const struct {
    const char* args;
    const char* error_part;  // nullptr: accepted
  } cases[] = {
      {R"({"label":"w","url":"/orders"})", nullptr},
      {R"({"label":"w","url":"app://localhost/index.html"})", nullptr},
      {R"({"label":"w"})", nullptr},
      {R"({"url":"index.html"})", "`label`"},
      {R"({"label":"a b"})", "`label`"},
      {R"({"label":"w","url":"https://evil.example/"})", "`url`"},
      {R"({"label":"w","url":"//evil.example/"})", "`url`"},
      {R"J({"label":"w","url":"javascript:alert(1)"})J", "`url`"},
      {R"({"label":"w","url":"app://localhost.evil.example/"})", "`url`"},
      {R"({"label":"w","width":"big"})", "`width`"},
      {R"({"label":"w","x":5})", "`y`"},
      {R"({"label":"w","alwaysOnTop":"yes"})", "`alwaysOnTop`"},
  };
  for (const auto& c : cases) {
    auto r = decode_window_create(json::parse(c.args), kOrigin);
    if (!c.error_part) {
      EXPECT_TRUE(std::holds_alternative<zv::app::WindowConfig>(r)) << c.args;
    } else {
      ASSERT_TRUE(std::holds_alternative<ArgError>(r)) << c.args;
      EXPECT_NE(std::get<ArgError>(r).text.find(c.error_part), std::string::npos) << std::get<ArgError>(r).text;
    }
  }
}

// Numbers come from the page as doubles of any size. Converting one that the
// target type cannot hold is undefined, so every conversion must stay in range.
TEST(Numbers, ClampAndIntegerDecodingStayDefinedForAnyDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut toward zero, so 99.9 gives 99 and -99.9 gives -99. NaN compares false with
  // everything and has to land on a defined value, the lower bound. 4294967296 is 2 to the 32nd,
  // and must give 100, not a wrapped result.
  const struct {
    double in;
    int clamped;  // into [-100, 100]
  } clamps[] = {{0.0, 0}, {99.9, 99}, {-99.9, -99}, {1e300, 100}, {-1e300, -100}, {inf, 100}, {-inf, -100},
                {nan, -100}, {4294967296.0, 100}, {-2147483649.0, -100}};
  for (const auto& c : clamps) EXPECT_EQ(clamp_number(c.in, -100, 100), c.clamped) << c.in;
  EXPECT_EQ(clamp_number(1e300, 0L, LONG_MAX), LONG_MAX);
  // 9.3e18 is just above INT64_MAX, about 9.22e18. That limit has no exact double and rounds up to
  // 2 to the 63rd, which makes the upper edge the delicate one.
  EXPECT_EQ(clamp_number(9.3e18, int64_t{0}, INT64_MAX), INT64_MAX);

  // Integers are refused, not clamped, when they do not fit: 7.0 is whole and passes, 7.5 is not
  // shortened to 7. 18446744073709551615 fits an unsigned 64-bit number but not a signed one, so
  // it must not turn into -1.
  const struct {
    const char* args;
    std::optional<int64_t> value;  // nullopt: an argument error naming `rid`
  } ints[] = {
      {R"({"rid":7})", 7},
      {R"({"rid":7.0})", 7},
      {R"({"rid":0})", 0},
      {R"({"rid":9007199254740992})", 9007199254740992},
      {R"({"rid":9223372036854775807})", INT64_MAX},
      {R"({"rid":7.5})", std::nullopt},
      {R"({"rid":-1})", std::nullopt},
      {R"({"rid":-1e300})", std::nullopt},
      {R"({"rid":1e300})", std::nullopt},
      {R"({"rid":9.3e18})", std::nullopt},
      {R"({"rid":18446744073709551615})", std::nullopt},
      {R"({"rid":"7"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : ints) {
    const json obj = json::parse(c.args);
    Args a("updater:close", obj);
    auto got = a.integer("rid", 0, INT64_MAX);
    EXPECT_EQ(got, c.value) << c.args;
    // A missing value and the failed state must go together, so a caller may test either.
    EXPECT_EQ(a.failed(), !c.value.has_value()) << c.args;
    if (a.failed()) {
      EXPECT_NE(a.error().find("`rid`"), std::string::npos) << a.error();
    }
  }

  auto w = decode_window_create(
      json::parse(R"({"label":"w","width":1e300,"height":-1e300,"minWidth":4e9,"x":-1e300,"y":1e300})"), kOrigin);
  // Sizes and positions out of range are no error, unlike the integers above; they are pulled to
  // the nearest limit.
  ASSERT_TRUE(std::holds_alternative<zv::app::WindowConfig>(w));
  const auto& cfg = std::get<zv::app::WindowConfig>(w);
  // Sizes stay within 1 to 16384 and positions within -100000 to 100000, as the five values here
  // show.
  EXPECT_EQ(cfg.width, 16384);
  EXPECT_EQ(cfg.height, 1);
  EXPECT_EQ(cfg.min_width, 16384);
  EXPECT_EQ(cfg.x, -100000);
  EXPECT_EQ(cfg.y, 100000);
}

TEST(Numbers, UpdaterOperationsRefuseRidsThatNameNoOffer) {
  Harness h;
  zv::updater::Service service(zv::updater::Config{});
  // The post function runs tasks at once and the event function drops its events, so the answers
  // are there as soon as call() returns.
  add_updater_operations(
      h.router, service, [](std::function<void()> f) { f(); }, [](const std::string&, const nlohmann::json&) {});
  for (const char* rid : {"1e300", "-1e300", "2.5", "-3", "18446744073709551615"}) {
    for (const char* op : {"updater:close", "updater:download_and_install"}) {
      // The number is pasted in as text, giving for example {"rid":1e300}, so the JSON parser
      // meets it just as a page would send it.
      h.call(op, std::string(R"({"rid":)") + rid + "}");
      ASSERT_FALSE(h.last().ok) << op << " " << rid;
      EXPECT_NE(h.last().error.find("invalid args `rid`"), std::string::npos) << h.last().error;
    }
  }
  // 3 is a valid number that names no offer. Closing it succeeds, while installing it fails with
  // the updater's own message and not with an argument error.
  h.call("updater:close", R"({"rid":3})");
  EXPECT_TRUE(h.last().ok) << h.last().error;
  h.call("updater:download_and_install", R"({"rid":3})");
  ASSERT_FALSE(h.last().ok);
  EXPECT_EQ(h.last().error, "update: no pending update (check again)");
}

}  // namespace

namespace {

// Stands in for the desktop: it keeps each notification and reports the result at once.
struct FakeNotifier : zv::platform::Notifier {
  std::vector<zv::platform::Notification> shown;
  // The error given to each later show(); empty means success. A test may change it between calls.
  std::optional<std::string> fail;
  void show(const zv::platform::Notification& n, std::function<void(std::optional<std::string>)> done) override {
    // Recorded before the result is reported, so failed notifications are in the list too.
    shown.push_back(n);
    done(fail);
  }
};

}  // namespace

TEST(Notifications, ShowDecodesArgumentsForBothWindowsAndTestBuildsRecordThem) {
  Harness h;
  FakeNotifier desktop;
  add_notification_operations(h.router, desktop, /*record=*/true);
  h.call("notification:show", R"({"tag":"goal:7:1:0","title":"⚽ 红队 进球 1:0","body":"红队 vs 蓝队 · 9'","matchId":"7"})");
  h.call("notification:show", R"({"tag":"t","title":"x","body":"y"})", "widget");
  h.call("notification:show", R"({"tag":"t","title":"x"})");               // no body
  h.call("notification:show", R"({"tag":"","title":"x","body":"y"})");    // empty tag
  h.call("notification:show", R"({"tag":"t","title":"x","body":"y"})", "popup");
  // Set only now, so it affects just the last call; the earlier ones succeeded or never got this
  // far.
  desktop.fail = "The name org.freedesktop.Notifications was not provided";
  h.call("notification:show", R"({"tag":"u","title":"x","body":"y","matchId":null})");
  ASSERT_EQ(h.answers.size(), 6u);
  EXPECT_TRUE(h.answers[0].ok && h.answers[1].ok);
  EXPECT_NE(h.answers[2].error.find("body"), std::string::npos) << h.answers[2].error;
  EXPECT_NE(h.answers[3].error.find("tag"), std::string::npos) << h.answers[3].error;
  EXPECT_NE(h.answers[4].error.find("not allowed"), std::string::npos) << h.answers[4].error;
  // The desktop's error is passed on behind a "notification: " prefix.
  EXPECT_EQ(h.answers[5].error, "notification: The name org.freedesktop.Notifications was not provided");
  // Of the six calls the first, the second and the last got here. The missing body, the empty tag
  // and the unknown window were stopped before.
  ASSERT_EQ(desktop.shown.size(), 3u);
  EXPECT_EQ(desktop.shown[0].title, "⚽ 红队 进球 1:0");
  EXPECT_EQ(desktop.shown[0].match_id, std::optional<std::string>("7"));
  // No matchId gives an empty optional here, and it appears as null in the record below, as does
  // an explicit null.
  EXPECT_EQ(desktop.shown[1].match_id, std::nullopt);
  // Every call that reached the desktop is on the record, failed ones too.
  h.call("notification:recorded", "{}");
  const json rec = h.last().value;
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0], json::parse(R"({"window":"main","tag":"goal:7:1:0","title":"⚽ 红队 进球 1:0",
      "body":"红队 vs 蓝队 · 9'","matchId":"7"})"));
  EXPECT_EQ(rec[1]["window"], "widget");
  EXPECT_EQ(rec[2]["matchId"], nullptr);
}

// Without recording, showing still works, but the operation that reads the record is not
// registered, so it fails like any unknown name.
TEST(Notifications, ReleaseBuildsKeepNoRecord) {
  Harness h;
  FakeNotifier desktop;
  add_notification_operations(h.router, desktop, /*record=*/false);
  h.call("notification:show", R"({"tag":"t","title":"x","body":"y"})");
  h.call("notification:recorded", "{}");
  ASSERT_EQ(h.answers.size(), 2u);
  EXPECT_TRUE(h.answers[0].ok);
  EXPECT_EQ(h.answers[1].error, "command notification:recorded not found");
}

// Without a label an operation acts on the calling window, as in the first row; with one it acts
// on the named window, as when the widget brings "main" to the front. Each row checks both the
// answer and what reached the windows, so a refused call must leave no trace.
TEST(WindowOperations, DecodeThenActOnTheNamedOrCallingWindow) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* caller;
    const char* answer;  // "ok", "ok:<json>" or the failure text
    const char* logged;  // what reached the windows ("" for nothing)
  };
  const Case cases[] = {
      {"window:close", "{}", "widget", "ok", "close widget"},
      {"window:close", R"({"label":"gone"})", "main", "window:close: no window labelled \"gone\"", ""},
      {"window:set_always_on_top", R"({"alwaysOnTop":false})", "widget", "ok", "above widget off"},
      {"window:set_always_on_top", R"({"alwaysOnTop":"yes"})", "widget",
       "invalid args `alwaysOnTop` for command `window:set_always_on_top`", ""},
      {"window:set_focus", R"({"label":"main"})", "widget", "ok", "present main"},
      {"window:start_dragging", "{}", "widget", "ok", "drag widget"},
      {"window:exists", R"({"label":"widget"})", "main", "ok:true", ""},
      {"window:exists", R"({"label":"popup"})", "main", "ok:false", ""},
      {"window:state", R"({"label":"popup"})", "main", R"(ok:{"exists":false,"focused":false,"minimized":false})", ""},
      {"event:emit", R"({"event":"live://tick","payload":{"ts":1}})", "main", "ok", R"(emit live://tick {"ts":1})"},
      {"event:emit", R"({"event":"goal://scored"})", "main", "ok", "emit goal://scored null"},
      {"event:emit", R"({"event":"bad name!"})", "main", "invalid args `event` for command `event:emit`", ""},
      {"window:create", R"({"label":"main","url":"index.html"})", "main",
       "window:create: a window labelled \"main\" already exists", ""},
      {"window:create", R"({"label":"w2","url":"https://evil.example/"})", "main",
       "invalid args `url` for command `window:create`", ""},
      {"window:create", R"({"label":"w2","url":"index.html?view=widget"})", "main", "ok",
       "create w2 app://localhost/index.html?view=widget"},
  };
  for (const auto& c : cases) {
    // New harness and windows for each row, because a row such as window:create would otherwise
    // change what the next one finds.
    Harness h;
    FakeWindows windows;
    add_window_operations(h.router, windows, kOrigin);
    h.call(c.cmd, c.args, c.caller);
    ASSERT_EQ(h.answers.size(), 1u) << c.cmd;
    const Outcome& o = h.last();
    // Held as std::string so that the comparisons below go by content and not by pointer.
    const std::string want = c.answer;
    if (want == "ok") {
      EXPECT_TRUE(o.ok) << c.cmd << " " << c.args << ": " << o.error;
    } else if (want.starts_with("ok:")) {
      EXPECT_TRUE(o.ok) << c.cmd << " " << c.args << ": " << o.error;
      // substr(3) drops "ok:" and leaves JSON. Comparing parsed values keeps spacing out of it.
      EXPECT_EQ(o.value, json::parse(want.substr(3))) << c.cmd << " " << c.args;
    } else {
      EXPECT_FALSE(o.ok) << c.cmd << " " << c.args;
      // A prefix check, so the table may give just the start of a longer message.
      EXPECT_EQ(o.error.rfind(want, 0), 0u) << c.cmd << " " << c.args << ": " << o.error;
    }
    // An empty string in the table means no entry at all, not one empty entry.
    const std::vector<std::string> logged = *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
    EXPECT_EQ(windows.log, logged) << c.cmd << " " << c.args;
  }
}

// The state pairs are focus first, minimised second. The last case sets both, and the reply must
// then drop focus, so a page that asks whether a window is in front gets false for a minimised
// one.
TEST(WindowOperations, StateIsFocusedOnlyWhenNotMinimised) {
  const std::vector<std::pair<WindowHost::State, std::string>> cases = {
      {{true, false}, R"({"exists":true,"focused":true,"minimized":false})"},
      {{false, false}, R"({"exists":true,"focused":false,"minimized":false})"},
      {{true, true}, R"({"exists":true,"focused":false,"minimized":true})"},
  };
  for (const auto& [st, want] : cases) {
    Harness h;
    FakeWindows windows;
    // Set before the call; with no label given, the operation asks about the caller, here the
    // widget.
    windows.widget_state = st;
    add_window_operations(h.router, windows, kOrigin);
    h.call("window:state", "{}", "widget");
    EXPECT_EQ(h.last().value, json::parse(want));
  }
}
