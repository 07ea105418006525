// What a window's view does on its own: where it may navigate, what it may
// open, and how it comes back after its web process ended.
#include "bridge/app_ops.h"
#include "bridge/opener.h"
#include "shell/navigation.h"
#include "shell/scripts.h"
#include "shell/shell.h"

namespace zv::shell {

void Shell::connect_view_events(Window* w) {
  page_link_->set_page(webkit_web_view_get_page_id(w->view), w->label);
  g_signal_connect(w->view, "notify::page-id", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->page_link_->set_page(webkit_web_view_get_page_id(WEBKIT_WEB_VIEW(view)), win->label);
                   }),
                   w);
  // The window shows the document and nothing else; a crashed page comes back.
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Shell::decide_policy_cb), w);
  g_signal_connect(w->view, "create", G_CALLBACK(&Shell::create_cb), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Shell::web_process_terminated_cb), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&Shell::load_changed_cb), w);
  // Files dropped onto the window stay with the shell: the page never sees
  // them and the window never navigates to a dropped file.
  gtk_drag_dest_unset(GTK_WIDGET(w->view));
  // window.close() from the page, or a WebDriver session closing the window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->close_window(win->label);
                   }),
                   w);
  // The document opens no windows of its own (links go to the system browser).
  g_signal_connect(w->view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
}

void Shell::leave_for(const std::string& url) {
  auto parts = bridge::parse_url(url);
  if (!parts) return;
  if (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "mailto" && parts->scheme != "tel")
    return;
  // Refused addresses are dropped silently, as for links.
  bridge::Outcome o = opener_.open(url, std::nullopt);
  if (!o.ok) g_printerr("zentrovia-viewer: %s\n", bridge::clean_log_text(redact_address(o.error, url)).c_str());
}

gboolean Shell::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = uri ? uri : "";
  const std::string& origin = w->shell->origin_;
  const bool ours = is_document_address(target, origin);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!ours) w->shell->leave_for(target);
  return TRUE;
}

GtkWidget* Shell::create_cb(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open and target="_blank" that the link script did not take: no new
  // web view; another address goes to the system browser.
  auto* w = static_cast<Window*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) {
    if (!is_document_address(uri, w->shell->origin_)) w->shell->leave_for(uri);
  }
  return nullptr;
}

void Shell::web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->shell->quitting_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_printerr("zentrovia-viewer: the page of window \"%s\" ended (%s); reloading\n", w->label.c_str(),
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  w->recovering = true;
  webkit_web_view_reload(view);
}

void Shell::load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !w->recovering) return;
  w->recovering = false;
  g_printerr("zentrovia-viewer: window \"%s\" reloaded\n", w->label.c_str());
  webkit_web_view_evaluate_javascript(
      view, kRecoveredNotice, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErr err(raw);
        if (err) g_printerr("zentrovia-viewer: reload notice: %s\n", err->message);
      },
      nullptr);
}

}  // namespace zv::shell
