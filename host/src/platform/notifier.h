#pragma once
// Desktop notifications, independent of the service that shows them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zv::platform {

struct Notification {
  std::string tag;  // a later notification with the same tag replaces this one
  std::string title;
  std::string body;
  std::optional<std::string> match_id;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Hands the notification to the desktop without waiting for it; `done` runs
  // later on the main loop with the cause when it could not be shown.
  virtual void show(const Notification& n, std::function<void(std::optional<std::string>)> done) = 0;
};

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus). `icon_png` is the application icon shown with each notification;
// `clicked` runs on the main loop when the user activates one.
std::unique_ptr<Notifier> desktop_notifier(std::string app_name, std::string icon_name, std::string icon_png,
                                           std::function<void(const Notification&)> clicked);

}  // namespace zv::platform
