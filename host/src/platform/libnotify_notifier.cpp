// Notifications through libnotify, which speaks org.freedesktop.Notifications
// directly: every desktop's server (GNOME Shell, KDE, xfce4-notifyd, dunst)
// implements it, it needs no installed .desktop file and no bus name of our
// own, and clicks come back to this process as a signal on the session bus.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libnotify/notify.h>

#include <map>

#include "platform/notifier.h"

namespace zv::platform {
namespace {

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ptr = std::unique_ptr<T, Unref>;

class LibnotifyNotifier final : public Notifier {
 public:
  LibnotifyNotifier(std::string app_name, std::string icon_name, std::string icon_png,
                    std::function<void(const Notification&)> clicked)
      : app_name_(std::move(app_name)), icon_name_(std::move(icon_name)), clicked_(std::move(clicked)) {
    if (!icon_png.empty()) {
      Ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
      if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon_png.data()), icon_png.size(),
                                  nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader.get())) icon_.reset(GDK_PIXBUF(g_object_ref(p)));
      }
    }
  }

  ~LibnotifyNotifier() override {
    for (auto& [tag, entry] : shown_) g_signal_handlers_disconnect_by_data(entry->n.get(), entry.get());
  }

  std::optional<std::string> show(const Notification& n) override {
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) return "no notification service";
    if (!markup_known_) {
      // Servers that read markup in the body would take "<" or "&" in a team name as markup.
      GList* caps = notify_get_server_caps();
      for (GList* l = caps; l; l = l->next) {
        if (g_strcmp0(static_cast<const char*>(l->data), "body-markup") == 0) markup_ = true;
      }
      g_list_free_full(caps, g_free);
      markup_known_ = true;
    }
    std::string body = n.body;
    if (markup_) {
      gchar* escaped = g_markup_escape_text(body.c_str(), -1);
      body = escaped;
      g_free(escaped);
    }
    auto it = shown_.find(n.tag);
    Entry* e;
    if (it != shown_.end()) {
      e = it->second.get();
      notify_notification_update(e->n.get(), n.title.c_str(), body.c_str(), icon_name_.c_str());
      notify_notification_clear_actions(e->n.get());
    } else {
      auto fresh = std::make_unique<Entry>();
      fresh->owner = this;
      fresh->n.reset(notify_notification_new(n.title.c_str(), body.c_str(), icon_name_.c_str()));
      g_signal_connect(fresh->n.get(), "closed", G_CALLBACK(&LibnotifyNotifier::closed_cb), fresh.get());
      e = fresh.get();
      shown_.emplace(n.tag, std::move(fresh));
    }
    e->info = n;
    e->closed = false;
    if (icon_) notify_notification_set_image_from_pixbuf(e->n.get(), icon_.get());
    notify_notification_set_hint_string(e->n.get(), "desktop-entry", icon_name_.c_str());
    notify_notification_set_category(e->n.get(), "im.received");
    // "default" is what a click on the notification's body invokes.
    notify_notification_add_action(e->n.get(), "default", "查看", &LibnotifyNotifier::action_cb, e, nullptr);
    GError* err = nullptr;
    if (!notify_notification_show(e->n.get(), &err)) {
      std::string cause = err ? err->message : "not shown";
      if (err) g_error_free(err);
      forget(n.tag);
      return cause;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    LibnotifyNotifier* owner = nullptr;
    Ptr<NotifyNotification> n;
    Notification info;
    bool closed = false;
  };

  void forget(const std::string& tag) {
    auto it = shown_.find(tag);
    if (it == shown_.end()) return;
    g_signal_handlers_disconnect_by_data(it->second->n.get(), it->second.get());
    shown_.erase(it);
  }

  static void action_cb(NotifyNotification*, char*, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    // The callback may drop the entry; keep what it needs.
    const Notification info = e->info;
    auto* owner = e->owner;
    if (owner->clicked_) owner->clicked_(info);
  }

  static void closed_cb(NotifyNotification*, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    e->closed = true;
    // Not while the notification is emitting: drop it on the next turn.
    std::string tag = e->info.tag;
    auto* owner = e->owner;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          auto* job = static_cast<std::pair<LibnotifyNotifier*, std::string>*>(p);
          job->first->forget_if_closed(job->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<LibnotifyNotifier*, std::string>(owner, tag),
        [](gpointer p) { delete static_cast<std::pair<LibnotifyNotifier*, std::string>*>(p); });
  }

  void forget_if_closed(const std::string& tag) {
    auto it = shown_.find(tag);
    if (it == shown_.end()) return;
    // Shown again under the same tag meanwhile: keep it.
    if (it->second->closed) forget(tag);
  }

  std::string app_name_;
  std::string icon_name_;
  std::function<void(const Notification&)> clicked_;
  Ptr<GdkPixbuf> icon_;
  bool markup_known_ = false;
  bool markup_ = false;
  std::map<std::string, std::unique_ptr<Entry>> shown_;
};

}  // namespace

std::unique_ptr<Notifier> desktop_notifier(std::string app_name, std::string icon_name, std::string icon_png,
                                           std::function<void(const Notification&)> clicked) {
  return std::make_unique<LibnotifyNotifier>(std::move(app_name), std::move(icon_name), std::move(icon_png),
                                             std::move(clicked));
}

}  // namespace zv::platform
