// The desktop notifier against a notification server on a private session bus:
// a server in this process (its own connection) that answers when told to.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace {

using zv::platform::Notification;

// One Notify call as the server saw it. Hints are flattened to text in arrival order: the bare
// key, "key=text" for strings, or "key=WxH" for image data.
struct Received {
  std::string app, icon, summary, body;
  guint32 replaces = 0;
  std::vector<std::string> actions, hints;
};

// org.freedesktop.Notifications: records Notify calls; a reply can be held back.
struct FakeServer {
  GDBusConnection* conn = nullptr;
  guint reg = 0, owner = 0;
  std::vector<std::string> caps{"body", "actions"};
  std::vector<Received> calls;
  // Each invocation stays pending until a value is returned on it, which also gives up the
  // reference.
  std::vector<GDBusMethodInvocation*> held;  // replies not sent yet
  bool hold = false;
  // Starts at 1 because 0 in a Notify call means that nothing is replaced.
  guint32 next_id = 1;

  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
      "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
      "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
      "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
      "</interface></node>";

  void start(const std::string& address) {
    // A connection of its own rather than GLib's shared session connection, so server and notifier
    // talk over the bus like separate programs.
    conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(conn, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeServer::on_call, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name finds the
    // methods ready. Calls are dispatched by the main loop, on the thread that runs the test.
    reg = g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                            this, nullptr, nullptr);
    // The registration keeps its own reference to the interface description.
    g_dbus_node_info_unref(info);
    bool got = false;
    owner = g_bus_own_name_on_connection(
        conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer p) { *static_cast<bool*>(p) = true; }, nullptr, &got, nullptr);
    // The name callback arrives through the main loop, so it has to be turned here. Each iteration
    // may block until something is ready; 500 limits the dispatches, not the time.
    for (int i = 0; i < 500 && !got; ++i) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(got);
  }

  void stop() {
    // Pending calls get id 0 so that no invocation is left unanswered.
    for (auto* inv : held) g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 0u));
    held.clear();
    if (owner) g_bus_unown_name(owner);
    if (reg) g_dbus_connection_unregister_object(conn, reg);
    // Cleared, like conn below, so a second stop() does nothing and start() can follow. The
    // recorded calls and next_id survive a restart.
    owner = reg = 0;
    if (conn) {
      // Sends the queued replies before the connection is dropped.
      g_dbus_connection_flush_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
      conn = nullptr;
    }
  }

  void emit(const char* member, GVariant* params) {
    g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  member, params, nullptr);
    // Puts the signal on the bus before returning; the receiver still needs the main loop to run
    // before it reacts.
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
  }

  void release() {
    // Hands out fresh ids whatever the call wanted to replace. hold is left as it was, so later
    // calls are still kept back if it is set.
    for (auto* inv : held) g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", next_id++));
    held.clear();
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    auto* s = static_cast<FakeServer*>(self);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (auto& c : s->caps) g_variant_builder_add(&b, "s", c.c_str());
      g_dbus_method_invocation_return_value(inv, g_variant_new("(as)", &b));
      return;
    }
    // Whatever isn't GetCapabilities must be Notify: GDBus itself rejects methods absent from
    // kXml.
    Received r;
    const gchar *app, *icon, *summary, *body;
    GVariantIter *actions, *hints;
    gint32 timeout;
    // The "&s" strings point into params and are copied below; the two iterators are owned here
    // and freed after use.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &r.replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    r.app = app, r.icon = icon, r.summary = summary, r.body = body;
    const gchar* a;
    while (g_variant_iter_next(actions, "&s", &a)) r.actions.emplace_back(a);
    const gchar* key;
    GVariant* value;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      std::string h = key;
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) h += "=" + std::string(g_variant_get_string(value, nullptr));
      if (g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
        gint32 w, ht;
        // The first two integers are taken as width and height, so the image from tiny_png() is
        // recorded as "image-data=2x2".
        g_variant_get_child(value, 0, "i", &w);
        g_variant_get_child(value, 1, "i", &ht);
        h += "=" + std::to_string(w) + "x" + std::to_string(ht);
      }
      r.hints.push_back(h);
      // The key is borrowed from the message, but each value comes with a reference to give back.
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    s->calls.push_back(r);
    if (s->hold) {
      // The call is already in calls, so a test can see that it arrived while its reply is
      // outstanding.
      s->held.push_back(inv);
      return;
    }
    // A replacement keeps its id: replaces 1 answers 1, while replaces 0 takes the next new one.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", r.replaces ? r.replaces : s->next_id++));
  }
};

// A 2×2 PNG (red, opaque).
std::string tiny_png() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00,
      0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f,
      0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14, 0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
      0x82};
  // The length is passed explicitly because the data contains zero bytes, which would end a C
  // string early.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    server_.start(g_test_dbus_get_bus_address(bus_));
  }
  void TearDown() override {
    // The notifier goes first, so replies sent by stop() find no receiver. The short spin then
    // drains pending events while the bus is still up, because g_test_dbus_down waits for GLib's
    // shared session connection to be released.
    notifier_.reset();
    server_.stop();
    spin_for(50);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  std::unique_ptr<zv::platform::Notifier> make() {
    // The click callback captures the fixture, so the notifier must not outlive it; TearDown sees
    // to that.
    return zv::platform::desktop_notifier("ZENTROVIA", "com.zentrovia.viewer", tiny_png(),
                                          [this](const Notification& n) { clicked_.push_back(n); });
  }

  // Turns the default main context without blocking, so the deadline holds even when no event
  // comes. Server handlers run inside these iterations on the test's own thread, which is why
  // FakeServer needs no lock.
  template <class F>
  bool spin_until(F done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    return done();
  }
  // Always runs the full time; used to give something unwanted the chance to happen.
  void spin_for(int ms) {
    spin_until([] { return false; }, ms);
  }

  GTestDBus* bus_ = nullptr;
  FakeServer server_;
  std::unique_ptr<zv::platform::Notifier> notifier_;
  std::vector<Notification> clicked_;
};

// came separates "no answer yet" from success, which is an answer with an empty cause.
struct Answer {
  bool came = false;
  std::optional<std::string> cause;
};

// Holds a reference, so the Answer must live until the callback has run or can no longer run.
auto answer_to(Answer& a) {
  return [&a](std::optional<std::string> c) {
    a.came = true;
    a.cause = std::move(c);
  };
}

TEST_F(NotifierTest, ShowsWithoutWaitingAndAnswersWhenTheServerDoes) {
  notifier_ = make();
  server_.hold = true;
  Answer first;
  const auto t0 = std::chrono::steady_clock::now();
  notifier_->show({"goal:7:1:0", "⚽ 红队 进球 1:0", "红队 vs 蓝队 · 9'", "7"}, answer_to(first));
  // The server is served by this same thread and is holding its reply, so a show() that waited for
  // it could not return in time.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // The server has the call but holds its reply: the loop keeps running meanwhile.
  ASSERT_TRUE(spin_until([&] { return server_.calls.size() == 1; }));
  // Time for a premature answer to show up before checking that there is none.
  spin_for(200);
  EXPECT_FALSE(first.came);
  server_.release();
  ASSERT_TRUE(spin_until([&] { return first.came; }));
  EXPECT_EQ(first.cause, std::nullopt);

  const Received& r = server_.calls[0];
  EXPECT_EQ(r.app, "ZENTROVIA");
  EXPECT_EQ(r.icon, "com.zentrovia.viewer");
  EXPECT_EQ(r.summary, "⚽ 红队 进球 1:0");
  EXPECT_EQ(r.body, "红队 vs 蓝队 · 9'");
  EXPECT_EQ(r.replaces, 0u);
  EXPECT_EQ(r.actions, (std::vector<std::string>{"default", "查看"}));
  EXPECT_EQ(r.hints, (std::vector<std::string>{"desktop-entry=com.zentrovia.viewer", "category=im.received",
                                               "image-data=2x2"}));
}

TEST_F(NotifierTest, ATagReplacesItsNotificationUntilTheServerClosesIt) {
  notifier_ = make();
  Answer a, b, c;
  notifier_->show({"t", "one", "x", "7"}, answer_to(a));
  // The id to replace is known only from the first reply, so the second show() has to wait for it.
  ASSERT_TRUE(spin_until([&] { return a.came; }));
  notifier_->show({"t", "two", "x", "7"}, answer_to(b));
  ASSERT_TRUE(spin_until([&] { return b.came; }));
  ASSERT_EQ(server_.calls.size(), 2u);
  // The first call got id 1 and the second must name it; the server answers 1 again, so the
  // signals below use 1.
  EXPECT_EQ(server_.calls[1].replaces, 1u);
  // A click on it reaches the owner with what was shown.
  server_.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  ASSERT_TRUE(spin_until([&] { return clicked_.size() == 1; }));
  // The replacement's content, not that of "one", belongs to the id now.
  EXPECT_EQ(clicked_[0].title, "two");
  EXPECT_EQ(clicked_[0].match_id, std::optional<std::string>("7"));
  // Closed: the next one under that tag is new; a click on the old id is nobody's.
  server_.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  // Handling the close has no visible effect to wait for, so a fixed time is given before the tag
  // is used again.
  spin_for(200);
  server_.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  notifier_->show({"t", "three", "x", std::nullopt}, answer_to(c));
  ASSERT_TRUE(spin_until([&] { return c.came; }));
  EXPECT_EQ(server_.calls[2].replaces, 0u);
  spin_for(100);
  // Still the one click from before the close; the second, on the dead id, was dropped.
  EXPECT_EQ(clicked_.size(), 1u);
}

TEST_F(NotifierTest, BodiesAreEscapedForServersThatReadMarkup) {
  // Added before the notifier exists, so it is in the list whenever the notifier asks for
  // capabilities.
  server_.caps.push_back("body-markup");
  notifier_ = make();
  Answer a;
  notifier_->show({"t", "a < b", "A&B <i>", std::nullopt}, answer_to(a));
  ASSERT_TRUE(spin_until([&] { return a.came; }));
  EXPECT_EQ(server_.calls[0].body, "A&amp;B &lt;i&gt;");
  EXPECT_EQ(server_.calls[0].summary, "a < b");  // the summary is plain text for every server
}

TEST_F(NotifierTest, NoServerIsAnAnswerNotAWaitAndALaterServerIsUsed) {
  // The bus keeps running; only the owner of the notification name is gone.
  server_.stop();
  notifier_ = make();
  Answer a, b;
  notifier_->show({"t", "x", "y", std::nullopt}, answer_to(a));
  ASSERT_TRUE(spin_until([&] { return a.came; }));
  ASSERT_TRUE(a.cause.has_value());
  EXPECT_NE(a.cause->find("org.freedesktop.Notifications"), std::string::npos) << *a.cause;
  server_.start(g_test_dbus_get_bus_address(bus_));
  // Same notifier as before, so it must find the new server without being recreated.
  notifier_->show({"t", "x", "y", std::nullopt}, answer_to(b));
  ASSERT_TRUE(spin_until([&] { return b.came; }));
  EXPECT_EQ(b.cause, std::nullopt);
  // calls is kept across the restart, so 1 means the failed notification was not sent again later.
  EXPECT_EQ(server_.calls.size(), 1u);
}

TEST_F(NotifierTest, AnAnswerAfterTheNotifierEndedReachesNobody) {
  notifier_ = make();
  server_.hold = true;
  Answer a;
  notifier_->show({"t", "x", "y", std::nullopt}, answer_to(a));
  // Ensures the call is really pending at the server before the notifier is destroyed.
  ASSERT_TRUE(spin_until([&] { return server_.calls.size() == 1; }));
  notifier_.reset();
  server_.release();
  // The reply is on its way to a notifier that no longer exists; a late callback would set came
  // during this spin.
  spin_for(300);
  EXPECT_FALSE(a.came);
}

}  // namespace
