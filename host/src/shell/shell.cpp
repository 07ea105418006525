/*
 * Opens GTK toplevels that each hold one web view of the document, and carries traffic both ways:
 * a page's message passes through ipc_cb and on_ipc to the router, and emit sends events into the
 * pages. Windows are kept in windows_ by label. create_window adds an entry as its last step, and
 * the toplevel's "destroy" signal removes it through window_destroyed, which also ends the main
 * loop once none are left. close_window only queues the destruction, so an entry outlives the call
 * that closes it until the loop is idle.
 */
#include "shell/shell.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

#include "bridge/permissions.h"
#include "shell/icons.h"
#include "shell/ipc.h"
#include "shell/scheme.h"
#include "shell/scripts.h"
#include "shell/uri_origin.h"
#include "shell/web_context.h"

namespace zv::shell {

using bridge::Outcome;
using bridge::Respond;
using json = nlohmann::ordered_json;

Shell::Shell(const assets::AssetTable& assets, const std::string& data_dir, bridge::Router& router,
             const bridge::Opener& opener)
    : origin_(app::document_origin()), router_(router), opener_(opener) {
  set_window_icons();
  context_.reset(new_web_context(data_dir));
  register_app_scheme(context_.get(), assets);
  page_link_ = std::make_unique<PageLinkHost>(context_.get(), origin_);
  // The order matters: the sandbox has to be set up before the first web process starts, and it
  // needs the folder that the page link has just made.
  enable_sandbox(context_.get(), page_link_->folder());
  if (app::deployment().automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&Shell::automation_started), this);
  }
}

Shell::~Shell() {
  for (auto& [label, w] : windows_) {
    // GTK owns the toplevels, so they can outlive the shell. Their "destroy" handler holds a raw
    // Window pointer and must be gone before windows_ frees the entries.
    if (w->window) g_signal_handlers_disconnect_by_data(w->window, w.get());
  }
}

int Shell::run() {
  // Under WebDriver the session asks for the main window itself, so that it is
  // created as a view the session controls.
  const bool driven = app::deployment().automation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (!driven) {
    std::string error;
    if (!create_window(app::main_window(), false, &error)) {
      g_printerr("error while running zentrovia viewer: %s\n", error.c_str());
      return 1;
    }
  }
  // Asked to end (a logout, `kill`): as if the last window closed, so that
  // the page link's folder and the instance's socket go with the process.
  std::vector<guint> signals;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signals.push_back(g_unix_signal_add(
        sig,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          // Keeps the source installed after a signal, so that the ids removed after the loop are
          // still valid.
          return G_SOURCE_CONTINUE;
        },
        nullptr));
  gtk_main();
  for (guint id : signals) g_source_remove(id);
  return 0;
}

void Shell::activate() {
  Window* w = find("main");
  // Without "main", the first window in label order stands in: with "board" and "chat" open, that
  // is "board".
  if (!w && !windows_.empty()) w = windows_.begin()->second.get();
  if (w) gtk_window_present(GTK_WINDOW(w->window));
}

Shell::Window* Shell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Returns null with *error set when the label is taken or no view can be made; windows_ is then
// unchanged. On success the map owns the Window and the returned pointer is borrowed, valid until
// the toplevel is destroyed.
Shell::Window* Shell::create_window(const app::WindowConfig& cfg, bool controlled, std::string* error) {
  if (find(cfg.label)) {
    *error = "a window labelled \"" + cfg.label + "\" already exists";
    return nullptr;
  }
  // The signal handlers below keep this object's raw address. It stays the same when the
  // unique_ptr moves into the map, because only the pointer moves.
  auto w = std::make_unique<Window>();
  w->label = cfg.label;
  w->shell = this;
  w->ucm.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm.get(), "ipc", nullptr);
  g_signal_connect(w->ucm.get(), "script-message-with-reply-received::ipc", G_CALLBACK(&Shell::ipc_cb), w.get());
  WebKitUserScript* script = webkit_user_script_new(kLinkOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm.get(), script);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(script);

  // Later windows share the first window's web process.
  WebKitWebView* related = nullptr;
  if (Window* main = find("main"))
    related = main->view;
  else if (!windows_.empty())
    related = windows_.begin()->second->view;
  GtkWidget* view_widget;
  if (related) {
    // A related view takes its web context from the view it is related to, so context_ is named
    // only when there is no other window.
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                          w->ucm.get(), "is-controlled-by-automation", controlled, nullptr));
  } else {
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                          w->ucm.get(), "is-controlled-by-automation", controlled, nullptr));
  }
  if (!view_widget) {
    *error = "no web view can be created";
    return nullptr;
  }
  w->view = WEBKIT_WEB_VIEW(view_widget);
  // Connected before the load starts, so that the first navigation already passes the policy check
  // and the page link knows the page's id.
  connect_view_events(w.get());
  configure_settings(webkit_web_view_get_settings(w->view));

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = cfg.min_width;
    geometry.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (cfg.has_position) gtk_window_move(win, cfg.x, cfg.y);
  gtk_window_set_keep_above(win, cfg.always_on_top);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_window_set_skip_taskbar_hint(win, cfg.skip_taskbar);
  gtk_window_set_focus_on_map(win, cfg.focus);
  gtk_container_add(GTK_CONTAINER(win), view_widget);

  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->window_destroyed(win);
                   }),
                   w.get());
  std::string url = cfg.url;
  if (url.find("://") == std::string::npos) url = origin_ + "/" + url;
  webkit_web_view_load_uri(w->view, url.c_str());
  gtk_widget_show_all(w->window);
  if (cfg.focus) gtk_window_present(win);
  Window* raw = w.get();
  windows_.emplace(cfg.label, std::move(w));
  return raw;
}

// Until the idle callback has run, the label still counts as taken: exists() stays true and
// create_window refuses the same label.
void Shell::close_window(const std::string& label) {
  Window* w = find(label);
  if (!w || !w->window) return;
  // After the current callback (the page's reply goes out first).
  GtkWidget* widget = w->window;
  // The callback gets the widget, not the Window, which may be freed by then. The extra reference
  // keeps the pointer valid if the user closes the window first.
  g_object_ref(widget);
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      widget);
}

void Shell::window_destroyed(Window* w) {
  auto it = windows_.find(w->label);
  // Acts only if the label still belongs to this very Window.
  if (it == windows_.end() || it->second.get() != w) return;
  w->window = nullptr;
  // The label is stored in the Window, so the page link must hear of it before erase frees both.
  // Nothing may use w after the erase.
  page_link_->forget_label(w->label);
  windows_.erase(it);
  // The process ends with its last window.
  if (windows_.empty() && !quitting_) {
    quitting_ = true;
    gtk_main_quit();
  }
}

void Shell::emit(const std::string& event, const std::string& payload_json, const std::string* only) {
  for (auto& [label, w] : windows_) {
    if (only && label != *only) continue;
    // Events carry the document's own data: never to a window the permission set
    // does not name, nor to one that shows another page.
    if (!bridge::permitted(label, page_origin(w->view), origin_, "event:emit")) continue;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
    // Name and payload travel as function arguments, not as pieces of script text, so quotes or
    // line breaks in them need no escaping. No callback is given: a failed delivery goes
    // unreported.
    g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, kDispatchBody, -1, g_variant_builder_end(&b), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

// ---- the windows as the document's operations see them ---------------------------------

bool Shell::exists(const std::string& label) { return find(label) != nullptr; }

std::optional<std::string> Shell::create(const app::WindowConfig& cfg) {
  std::string error;
  // An empty optional means success; otherwise it holds the error text. Once a WebDriver session
  // is marked as running, new windows are created under its control.
  if (!create_window(cfg, automation_session_, &error)) return error;
  return std::nullopt;
}

void Shell::close(const std::string& label) { close_window(label); }

void Shell::keep_above(const std::string& label, bool on) {
  if (Window* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
}

void Shell::present(const std::string& label) {
  if (Window* w = find(label)) gtk_window_present(GTK_WINDOW(w->window));
}

std::optional<std::string> Shell::start_dragging(const std::string& label) {
  Window* w = find(label);
  if (!w) return "no window";
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return "no pointer";
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // No button event is at hand here, so the drag is started as if by button 1 at the pointer's
  // present position, in root window coordinates as GTK expects.
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  return std::nullopt;
}

void Shell::resize(const std::string& label, int width, int height) {
  if (Window* w = find(label)) gtk_window_resize(GTK_WINDOW(w->window), width, height);
}

void Shell::move(const std::string& label, int x, int y) {
  if (Window* w = find(label)) gtk_window_move(GTK_WINDOW(w->window), x, y);
}

bridge::WindowHost::State Shell::state(const std::string& label) {
  Window* w = find(label);
  // An unknown label yields a default State, not an error.
  if (!w) return {};
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  // A window that is not realized has no GdkWindow; its state then counts as 0 and visibility
  // alone decides whether it is minimized.
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const bool minimized =
      (st & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0 || !gtk_widget_get_visible(w->window);
  return {gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE, minimized};
}

void Shell::emit(const std::string& event, const std::string& payload_json) { emit(event, payload_json, nullptr); }

void Shell::notification_clicked(const platform::Notification& n) {
  const std::string main = "main";
  if (Window* w = find(main)) gtk_window_present(GTK_WINDOW(w->window));
  // Both keys are present in any case: the tag "a" without a match id gives
  // {"tag":"a","matchId":null}.
  json payload = {{"tag", n.tag}, {"matchId", n.match_id ? json(*n.match_id) : json(nullptr)}};
  // Invalid UTF-8 is replaced, since dump would otherwise throw and the GVariant string made in
  // emit must be valid UTF-8.
  emit("notification://clicked", payload.dump(-1, ' ', false, json::error_handler_t::replace), &main);
}

void Shell::quit() {
  // Set first, so that neither the last window's destruction ends the loop early nor a page that
  // dies meanwhile is reloaded.
  quitting_ = true;
  std::vector<std::string> labels;
  for (auto& [label, w] : windows_) labels.push_back(label);
  for (auto& label : labels) close_window(label);
  // Queued after the closings at the same idle priority, so the windows are destroyed before the
  // loop ends. It also ends the loop when no window was open.
  g_idle_add(
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Empty while the view has no address yet, because uri_origin maps null to an empty string.
std::string Shell::page_origin(WebKitWebView* view) { return uri_origin(webkit_web_view_get_uri(view)); }

void Shell::on_ipc(Window* w, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made before decoding, so that a malformed message gets an answer too.
  Respond respond = answer_to(message, reply);
  auto call = decode_ipc(message);
  if (!call) {
    respond(Outcome::failure("ipc: expected {cmd, args} with args as JSON text"));
    return;
  }
  try {
    // The caller is described by what the host knows, the window's label and the origin of the
    // page it shows now, and not by anything in the message.
    router_.dispatch(bridge::Caller{w->label, page_origin(w->view)}, call->cmd, call->args, std::move(respond));
  } catch (const std::exception& e) {
    // Handlers answer before throwing is possible only through a bug; the
    // router's once-guard keeps a second answer from going out.
    g_printerr("zentrovia-viewer: %s: %s\n", call->cmd.c_str(), e.what());
  }
}

gboolean Shell::ipc_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_ipc(w, message, reply);
  // TRUE stops further handlers for this message; the answer itself travels through `reply`.
  return TRUE;
}

}  // namespace zv::shell
