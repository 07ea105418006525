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
  // Hands the notification to the desktop; returns the cause when it cannot.
  virtual std::optional<std::string> show(const Notification& n) = 0;
};

// The desktop's notification service (org.freedesktop.Notifications through
// libnotify). `icon_png` is the application icon shown with each notification;
// `clicked` runs on the main loop when the user activates one.
std::unique_ptr<Notifier> desktop_notifier(std::string app_name, std::string icon_name, std::string icon_png,
                                           std::function<void(const Notification&)> clicked);

}  // namespace zv::platform
