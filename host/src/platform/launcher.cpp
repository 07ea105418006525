/*
 * Opens addresses through GIO's application registry and starts this program anew. An open request
 * either leaves the choice to the desktop or picks among the handlers registered for the scheme,
 * so a name outside that list is refused and nothing is launched. Success is an empty optional and
 * failure a text, taken from GIO or from the process helpers.
 */
#include "platform/launcher.h"

#include <gio/gio.h>

#include <memory>

#include "platform/process.h"

namespace zv::platform {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, GErrorFree>;

// The registered application for `scheme` that `name` names, with a reference; or null.
GAppInfo* registered_for(const std::string& scheme, const std::string& name) {
  GList* apps = g_app_info_get_all_for_type(("x-scheme-handler/" + scheme).c_str());
  GAppInfo* chosen = nullptr;
  for (GList* l = apps; l; l = l->next) {
    GAppInfo* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    char* exe_base = g_path_get_basename(g_app_info_get_executable(info));
    // The match is exact: "firefox" fits the id "firefox.desktop" or an executable
    // /usr/bin/firefox, but not "Firefox".
    const bool named = (id && (name == id || name + ".desktop" == id)) || name == exe_base;
    g_free(exe_base);
    if (named) {
      // Takes its own reference, because freeing the list below drops the one the list holds.
      chosen = G_APP_INFO(g_object_ref(info));
      break;
    }
  }
  g_list_free_full(apps, g_object_unref);
  return chosen;
}

class GioLauncher final : public Launcher {
 public:
  std::optional<std::string> open(const std::string& url, const std::string& scheme,
                                  const std::optional<std::string>& with) override {
    GError* raw = nullptr;
    if (!with) {
      if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return std::nullopt;
      // The temporary frees the GError only after its message has been copied into the result.
      return Error(raw)->message;
    }
    // Only an application registered for the address's scheme may be named.
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(registered_for(scheme, *with), g_object_unref);
    if (!app) return "no application \"" + *with + "\" opens " + scheme + " addresses";
    // A one-element list on the stack, so it must not be passed to g_list_free.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    if (g_app_info_launch_uris(app.get(), &uris, nullptr, &raw)) return std::nullopt;
    return Error(raw)->message;
  }

  std::optional<std::string> relaunch() override {
    std::string error;
    auto exe = running_executable(&error);
    if (!exe) return error;
    // The new instance is not the one a WebDriver session asked for.
    return start_detached(*exe, "WEBKIT_INSPECTOR_SERVER");
  }
};

}  // namespace

Launcher& system_launcher() {
  static GioLauncher launcher;
  return launcher;
}

}  // namespace zv::platform
