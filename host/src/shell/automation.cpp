// WebDriver sessions (builds made for tests only): the session's browsing
// contexts are the shell's windows, created as views the session controls.
#include "shell/shell.h"

namespace zv::shell {

void Shell::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  self->automation_session_ = true;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app::kAutomationName).c_str());
  webkit_application_info_set_version(info, 0, 1, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::automation_create_view), self);
}

WebKitWebView* Shell::automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  std::string error;
  // The session's first browsing context is the main window.
  app::WindowConfig cfg = app::main_window();
  if (self->find("main")) {
    cfg.label = "automation-" + std::to_string(++self->automation_windows_);
  }
  Window* w = self->create_window(cfg, true, &error);
  if (!w) {
    g_printerr("zentrovia-viewer: automation: %s\n", error.c_str());
    return nullptr;
  }
  return w->view;
}

}  // namespace zv::shell
