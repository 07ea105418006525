#include "shell/web_context.h"

#include "app/settings.h"
#include "platform/process.h"
#include "shell/gobj.h"

namespace zv::shell {

// The document is one page from the executable, talking to the service
// through the bridge: WebKit's resource and page caches only hold memory.
// Past ~300 MB the web process drops its caches instead of growing; strict
// pressure (which also throws away compiled script) stays far above what a
// full board needs, or the feed would run in the interpreter.
WebKitWebContext* new_web_context(const std::string& data_dir) {
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + std::string(app::kIdentifier);
  GPtr<WebKitWebsiteDataManager> data(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 1024);  // MB; no kill threshold
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.8);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// Pages come from the network; a renderer bug must not run as the user with the
// keyring and the executable in reach. WebKit's sandbox (bubblewrap) sees only
// what it needs, and of ours only the page link's folder. Where it cannot start
// (no user namespaces), WebKit would end every web process: then say so once
// and run without it.
void enable_sandbox(WebKitWebContext* context, const std::string& link_folder) {
  if (auto why = platform::sandbox_unavailable()) {
    g_printerr("zentrovia-viewer: pages run without WebKit's sandbox: %s\n", why->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!link_folder.empty()) webkit_web_context_add_path_to_sandbox(context, link_folder.c_str(), TRUE);
}

// Features the document never uses cost start-up time and memory (plugins
// and the application cache are gone from this WebKit already).
void configure_settings(WebKitSettings* settings) {
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  const bool debug = app::deployment().automation || app::deployment().dev_server;
  webkit_settings_set_enable_developer_extras(settings, debug);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug);
}

}  // namespace zv::shell
