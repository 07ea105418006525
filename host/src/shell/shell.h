#pragma once
// The GTK/WebKitGTK backend of the document's windows: windows and their
// views, the IPC glue to the router, navigation and automation. What the
// document may call is in commands/table.h.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "assets/serve.h"
#include "bridge/opener_ops.h"
#include "bridge/router.h"
#include "bridge/window_ops.h"
#include "platform/notifier.h"
#include "shell/gobj.h"
#include "shell/page_link_host.h"

namespace zv::shell {

// The GTK/WebKitGTK backend of the document's windows. Its views' own events are
// in view_events.cpp, WebDriver sessions in automation.cpp.
class Shell final : public bridge::WindowHost {
 public:
  // Calls from the pages go to `router`; addresses they leave for, to `opener`.
  // All three must outlive the shell.
  Shell(const assets::AssetTable& assets, const std::string& data_dir, bridge::Router& router,
        const bridge::Opener& opener);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens "main" (or, when a WebDriver session drives this process, waits for
  // it to ask) and runs the main loop. Returns the exit code.
  int run();

  // Brings the main window forward (a second start of the program).
  void activate();

  // Closes every window and ends the main loop (the shell's part of a restart).
  void quit();

  // A click on one of the program's desktop notifications: the main window comes
  // forward and its document hears of it.
  void notification_clicked(const platform::Notification& n);

  // bridge::WindowHost
  bool exists(const std::string& label) override;
  std::optional<std::string> create(const app::WindowConfig& cfg) override;
  void close(const std::string& label) override;
  void keep_above(const std::string& label, bool on) override;
  void present(const std::string& label) override;
  std::optional<std::string> start_dragging(const std::string& label) override;
  void resize(const std::string& label, int width, int height) override;
  void move(const std::string& label, int x, int y) override;
  State state(const std::string& label) override;
  void emit(const std::string& event, const std::string& payload_json) override;

 private:
  struct Window {
    std::string label;
    GtkWidget* window = nullptr;  // owned by GTK (toplevel)
    WebKitWebView* view = nullptr;
    GPtr<WebKitUserContentManager> ucm;
    Shell* shell = nullptr;
    bool recovering = false;  // reloading after its web process ended
  };

  Window* find(const std::string& label);
  Window* create_window(const app::WindowConfig& cfg, bool controlled_by_automation, std::string* error);
  void close_window(const std::string& label);
  void window_destroyed(Window* w);
  // To every window of the permission set showing the document; with `only`, to that window alone.
  void emit(const std::string& event, const std::string& payload_json, const std::string* only);
  void on_ipc(Window* w, JSCValue* message, WebKitScriptMessageReply* reply);
  static std::string page_origin(WebKitWebView* view);

  // The view's own signals (view_events.cpp).
  void connect_view_events(Window* w);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer window);
  static GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer window);
  static void web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer window);
  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent, gpointer window);
  // An address the document tried to leave for: to the system browser under the
  // opener's rules, or nowhere.
  void leave_for(const std::string& url);
  static gboolean ipc_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static void automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* automation_create_view(WebKitAutomationSession*, gpointer self);

  std::string origin_;
  bridge::Router& router_;
  const bridge::Opener& opener_;
  GPtr<WebKitWebContext> context_;
  std::unique_ptr<PageLinkHost> page_link_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  bool automation_session_ = false;
  bool quitting_ = false;
  int automation_windows_ = 0;
};

}  // namespace zv::shell
