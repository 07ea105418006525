// Notifications over org.freedesktop.Notifications on the session bus, which
// every desktop's server implements (GNOME Shell, KDE, xfce4-notifyd, dunst).
// It needs no installed .desktop file and no bus name of our own, and clicks
// come back as a signal. Every call is asynchronous: a server that is slow to
// start, or one that the bus tries to start and cannot, never holds up the
// windows (each goal notification used to wait for it on the main loop).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/notifier.h"

namespace zv::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

using Done = std::function<void(std::optional<std::string>)>;

std::string message_of(GError* err, const char* fallback) {
  std::string m = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return m;
}

// The 128 px icon as the "image-data" hint: (iiibiiay) of the pixels.
GVariant* image_hint(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GVariant* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
      const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
      const int bits = gdk_pixbuf_get_bits_per_sample(p);
      // The last row is not padded to the stride.
      const gsize len = static_cast<gsize>(h - 1) * stride + static_cast<gsize>(w) * ((channels * bits + 7) / 8);
      GVariant* pixels = g_variant_new_from_data(G_VARIANT_TYPE("ay"), gdk_pixbuf_read_pixels(p), len, TRUE,
                                                 g_object_unref, g_object_ref(p));
      out = g_variant_ref_sink(
          g_variant_new("(iiibii@ay)", w, h, stride, gdk_pixbuf_get_has_alpha(p), bits, channels, pixels));
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

class DbusNotifier final : public Notifier {
 public:
  DbusNotifier(std::string app_name, std::string icon_name, std::string icon_png,
               std::function<void(const Notification&)> clicked)
      : s_(std::make_shared<State>()) {
    s_->app_name = std::move(app_name);
    s_->icon_name = std::move(icon_name);
    s_->image = image_hint(icon_png);
    s_->clicked = std::move(clicked);
    s_->cancel = g_cancellable_new();
  }

  ~DbusNotifier() override {
    // Calls in flight hold the state; they find it closed and answer nobody.
    s_->open = false;
    g_cancellable_cancel(s_->cancel);
    if (s_->bus) {
      for (guint id : s_->subscriptions) g_dbus_connection_signal_unsubscribe(s_->bus, id);
    }
    s_->subscriptions.clear();
    s_->waiting.clear();
  }

  void show(const Notification& n, Done done) override {
    auto& s = *s_;
    if (s.ready) return send(s_, n, std::move(done));
    s.waiting.push_back({n, std::move(done)});
    if (s.starting) return;
    s.starting = true;
    if (s.bus) return ask_capabilities(s_);
    g_bus_get(G_BUS_TYPE_SESSION, s.cancel, &DbusNotifier::on_bus, new Hold{s_});
  }

 private:
  struct Waiting {
    Notification n;
    Done done;
  };

  struct State {
    ~State() {
      if (bus) g_object_unref(bus);
      if (image) g_variant_unref(image);
      g_object_unref(cancel);
    }
    std::string app_name, icon_name;
    GVariant* image = nullptr;
    std::function<void(const Notification&)> clicked;
    GCancellable* cancel = nullptr;
    GDBusConnection* bus = nullptr;
    std::vector<guint> subscriptions;
    bool open = true;
    bool starting = false;  // the bus or the server's capabilities are being asked for
    bool ready = false;     // both known: shows go straight out
    bool markup = false;    // the server reads markup in the body
    std::vector<Waiting> waiting;
    std::map<std::string, guint32> id_of;  // tag → the server's id, which a later show replaces
    std::map<guint32, Notification> shown;
  };
  using Shared = std::shared_ptr<State>;
  struct Hold {
    Shared s;
  };
  struct Call {
    Shared s;
    Notification n;
    Done done;
  };

  static void on_bus(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> h(static_cast<Hold*>(data));
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_finish(res, &err);
    auto& s = *h->s;
    if (!s.open) {
      if (bus) g_object_unref(bus);
      if (err) g_error_free(err);
      return;
    }
    if (!bus) {
      // Asked again with the next notification: a session bus may come later.
      s.starting = false;
      fail_waiting(s, message_of(err, "no session bus"));
      return;
    }
    s.bus = bus;
    for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
      s.subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, kName, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_signal,
          new Hold{h->s}, [](gpointer p) { delete static_cast<Hold*>(p); }));
    }
    ask_capabilities(h->s);
  }

  static void ask_capabilities(const Shared& s) {
    g_dbus_connection_call(s->bus, kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, s->cancel, &DbusNotifier::on_capabilities, new Hold{s});
  }

  // A call's reply (or its error); false when the notifier ended meanwhile,
  // and then nothing is left to free.
  static bool finish(GObject* source, GAsyncResult* res, const State& s, GVariant*& r, GError*& err) {
    err = nullptr;
    r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
    if (s.open) return true;
    if (r) g_variant_unref(r);
    if (err) g_error_free(err);
    return false;
  }

  static std::vector<Waiting> take_waiting(State& s) {
    auto waiting = std::move(s.waiting);
    s.waiting.clear();
    return waiting;
  }

  static void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> h(static_cast<Hold*>(data));
    auto& s = *h->s;
    GVariant* r;
    GError* err;
    if (!finish(source, res, s, r, err)) return;
    s.starting = false;
    if (!r) {
      // No server (none running, none the bus can start): the next one asks again.
      fail_waiting(s, message_of(err, "no notification service"));
      return;
    }
    GVariantIter* caps = nullptr;
    g_variant_get(r, "(as)", &caps);
    const gchar* cap = nullptr;
    // Servers that read markup in the body would take "<" or "&" in a team name as markup.
    while (g_variant_iter_next(caps, "&s", &cap)) s.markup = s.markup || g_strcmp0(cap, "body-markup") == 0;
    g_variant_iter_free(caps);
    g_variant_unref(r);
    s.ready = true;
    for (auto& w : take_waiting(s)) send(h->s, w.n, std::move(w.done));
  }

  static void fail_waiting(State& s, const std::string& cause) {
    for (auto& w : take_waiting(s)) w.done(cause);
  }

  static void send(const Shared& s, const Notification& n, Done done) {
    std::string body = n.body;
    if (s->markup) {
      gchar* escaped = g_markup_escape_text(body.c_str(), -1);
      body = escaped;
      g_free(escaped);
    }
    auto it = s->id_of.find(n.tag);
    const guint32 replaces = it == s->id_of.end() ? 0 : it->second;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is what a click on the notification's body invokes.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "查看");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(s->icon_name.c_str()));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
    if (s->image) g_variant_builder_add(&hints, "{sv}", "image-data", s->image);
    GVariant* args = g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), replaces, s->icon_name.c_str(),
                                   n.title.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(s->bus, kName, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, s->cancel, &DbusNotifier::on_notified,
                           new Call{s, n, std::move(done)});
  }

  static void on_notified(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Call> c(static_cast<Call*>(data));
    auto& s = *c->s;
    GVariant* r;
    GError* err;
    if (!finish(source, res, s, r, err)) return;
    if (!r) {
      auto it = s.id_of.find(c->n.tag);
      if (it != s.id_of.end()) {
        s.shown.erase(it->second);
        s.id_of.erase(it);
      }
      // The server went away: ask for its capabilities again before the next one.
      if (err && g_dbus_error_is_remote_error(err)) s.ready = false;
      c->done(message_of(err, "not shown"));
      return;
    }
    guint32 id = 0;
    g_variant_get(r, "(u)", &id);
    g_variant_unref(r);
    auto old = s.id_of.find(c->n.tag);
    if (old != s.id_of.end() && old->second != id) s.shown.erase(old->second);
    s.id_of[c->n.tag] = id;
    s.shown[id] = c->n;
    c->done(std::nullopt);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* params, gpointer data) {
    auto s = static_cast<Hold*>(data)->s;  // a copy: the callback below may end the notifier
    if (!s->open) return;
    if (g_strcmp0(member, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* key = nullptr;
      g_variant_get(params, "(u&s)", &id, &key);
      auto it = s->shown.find(id);
      if (it == s->shown.end() || g_strcmp0(key, "default") != 0) return;
      const Notification n = it->second;
      if (s->clicked) s->clicked(n);
    } else if (g_strcmp0(member, "NotificationClosed") == 0 &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(params, "(uu)", &id, &reason);
      auto it = s->shown.find(id);
      if (it == s->shown.end()) return;
      auto tag = s->id_of.find(it->second.tag);
      // Shown again under the same tag meanwhile (another id): keep that one.
      if (tag != s->id_of.end() && tag->second == id) s->id_of.erase(tag);
      s->shown.erase(it);
    }
  }

  Shared s_;
};

}  // namespace

std::unique_ptr<Notifier> desktop_notifier(std::string app_name, std::string icon_name, std::string icon_png,
                                           std::function<void(const Notification&)> clicked) {
  return std::make_unique<DbusNotifier>(std::move(app_name), std::move(icon_name), std::move(icon_png),
                                        std::move(clicked));
}

}  // namespace zv::platform
