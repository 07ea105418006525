#include "shell/shell.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "bridge/notifications.h"
#include "bridge/permissions.h"
#include "bridge/program_commands.h"
#include "commands/table.h"
#include "bridge/window_ops.h"
#include "platform/main_loop.h"
#include "platform/process.h"
#include "shell/navigation.h"
#include "shell/scripts.h"
#include "shell/uri_origin.h"
#include "updater/operations.h"

namespace zv::shell {

namespace {

using bridge::Outcome;
using bridge::Respond;
using json = nlohmann::ordered_json;

std::string clean_log_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

constexpr const char* kIconResource = "/com/zentrovia/viewer/icons/com.zentrovia.viewer-";

// The application icon at each size the executable carries, for the windows.
void set_window_icons() {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string path = kIconResource + std::to_string(size) + ".png";
    if (GdkPixbuf* p = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, p);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// The document is one page from the executable, talking to the service
// through the bridge: WebKit's resource and page caches only hold memory.
// Past ~300 MB the web process drops its caches instead of growing; strict
// pressure (which also throws away compiled script) stays far above what a
// full board needs, or the feed would run in the interpreter.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 1024);  // MB; no kill threshold
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.8);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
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

// Whether the update flow may replace the running executable (asked once: a
// package install does not move).
bool replaceable() {
  static const bool yes = [] {
    const auto exe = platform::running_executable();
    return exe && platform::can_replace(*exe);
  }();
  return yes;
}

std::string icon_png(int size) {
  const std::string path = kIconResource + std::to_string(size) + ".png";
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(data, n);
  g_bytes_unref(bytes);
  return out;
}


}  // namespace

Shell::Shell(const assets::AssetTable& assets, std::string data_dir, Instance& instance)
    : assets_(assets),
      data_dir_(std::move(data_dir)),
      instance_(instance),
      origin_(app::document_origin()),
      opener_list_(bridge::opener_allow_list()),
      router_(platform::post_to_main, origin_) {
  set_window_icons();
  notifier_ = platform::desktop_notifier(std::string(app::kProductName), std::string(app::kIdentifier), icon_png(128),
                                         [this](const platform::Notification& n) { notification_clicked(n); });
  register_operations();

  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + std::string(app::kIdentifier);
  GPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir_.c_str(), "base-cache-directory",
      cache_dir.c_str(), nullptr)));
  context_.reset(new_web_context(data.get()));
  webkit_web_context_register_uri_scheme(context_.get(), "app", &Shell::serve_scheme, this, nullptr);
  page_link_ = std::make_unique<PageLinkHost>(context_.get(), origin_);
  enable_sandbox(context_.get(), page_link_->folder());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (app::deployment().automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&Shell::automation_started), this);
  }
}

Shell::~Shell() {
  for (auto& [label, w] : windows_) {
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
    signals.push_back(g_unix_signal_add(sig, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_CONTINUE;
    }, nullptr));
  gtk_main();
  for (guint id : signals) g_source_remove(id);
  return 0;
}

void Shell::activate() {
  Window* w = find("main");
  if (!w && !windows_.empty()) w = windows_.begin()->second.get();
  if (w) gtk_window_present(GTK_WINDOW(w->window));
}

Shell::Window* Shell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Shell::Window* Shell::create_window(const app::WindowConfig& cfg, bool controlled, std::string* error) {
  if (find(cfg.label)) {
    *error = "a window labelled \"" + cfg.label + "\" already exists";
    return nullptr;
  }
  auto w = std::make_unique<Window>();
  w->label = cfg.label;
  w->shell = this;
  w->ucm.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm.get(), "ipc", nullptr);
  g_signal_connect(w->ucm.get(), "script-message-with-reply-received::ipc", G_CALLBACK(&Shell::ipc_cb), w.get());
  WebKitUserScript* script =
      webkit_user_script_new(kLinkOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm.get(), script);
  webkit_user_script_unref(script);

  // Later windows share the first window's web process.
  WebKitWebView* related = nullptr;
  if (Window* main = find("main")) related = main->view;
  else if (!windows_.empty()) related = windows_.begin()->second->view;
  GtkWidget* view_widget;
  if (related) {
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                          w->ucm.get(), "is-controlled-by-automation", controlled, nullptr));
  } else {
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                          "user-content-manager", w->ucm.get(), "is-controlled-by-automation",
                                          controlled, nullptr));
  }
  if (!view_widget) {
    *error = "no web view can be created";
    return nullptr;
  }
  w->view = WEBKIT_WEB_VIEW(view_widget);
  page_link_->set_page(webkit_web_view_get_page_id(w->view), w->label);
  g_signal_connect(w->view, "notify::page-id", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->page_link_->set_page(webkit_web_view_get_page_id(WEBKIT_WEB_VIEW(view)),
                                                      win->label);
                   }),
                   w.get());
  // The window shows the document and nothing else; a crashed page comes back.
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Shell::decide_policy_cb), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(&Shell::create_cb), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Shell::web_process_terminated_cb), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&Shell::load_changed_cb), w.get());
  // Files dropped onto the window stay with the shell: the page never sees
  // them and the window never navigates to a dropped file.
  gtk_drag_dest_unset(view_widget);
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
  // window.close() from the page, or a WebDriver session closing the window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->close_window(win->label);
                   }),
                   w.get());
  // The document opens no windows of its own (links go to the system browser).
  g_signal_connect(w->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);

  std::string url = cfg.url;
  if (url.find("://") == std::string::npos) url = origin_ + "/" + url;
  webkit_web_view_load_uri(w->view, url.c_str());
  gtk_widget_show_all(w->window);
  if (cfg.focus) gtk_window_present(win);
  Window* raw = w.get();
  windows_.emplace(cfg.label, std::move(w));
  return raw;
}

void Shell::close_window(const std::string& label) {
  Window* w = find(label);
  if (!w || !w->window) return;
  // After the current callback (the page's reply goes out first).
  GtkWidget* widget = w->window;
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
  if (it == windows_.end() || it->second.get() != w) return;
  w->window = nullptr;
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
    g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, kDispatchBody, -1, g_variant_builder_end(&b), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

// ---- the windows as the document's operations see them ---------------------------------

bool Shell::exists(const std::string& label) { return find(label) != nullptr; }

std::optional<std::string> Shell::create(const app::WindowConfig& cfg) {
  std::string error;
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
  if (!w) return {};
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const bool minimized =
      (st & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0 || !gtk_widget_get_visible(w->window);
  return {gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE, minimized};
}

void Shell::emit(const std::string& event, const std::string& payload_json) { emit(event, payload_json, nullptr); }

void Shell::notification_clicked(const platform::Notification& n) {
  const std::string main = "main";
  if (Window* w = find(main)) gtk_window_present(GTK_WINDOW(w->window));
  json payload = {{"tag", n.tag}, {"matchId", n.match_id ? json(*n.match_id) : json(nullptr)}};
  emit("notification://clicked", payload.dump(-1, ' ', false, json::error_handler_t::replace), &main);
}

void Shell::restart() {
  // The new instance waits for this one to release the data directory.
  instance_.stop_listening();
  std::string error;
  if (auto exe = platform::running_executable(&error)) {
    // The new instance is not the one a WebDriver session asked for.
    if (auto failed = platform::start_detached(*exe, "WEBKIT_INSPECTOR_SERVER")) {
      g_printerr("zentrovia-viewer: restart: %s\n", failed->c_str());
    }
  } else {
    g_printerr("zentrovia-viewer: restart: %s\n", error.c_str());
  }
  quitting_ = true;
  std::vector<std::string> labels;
  for (auto& [label, w] : windows_) labels.push_back(label);
  for (auto& label : labels) close_window(label);
  g_idle_add(
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

Outcome Shell::open_url(const std::string& url, const std::optional<std::string>& with) {
  if (!bridge::opener_allows(url, opener_list_)) return Outcome::failure("opener: not allowed to open " + url);
  GError* raw = nullptr;
  if (with) {
    // Only an application registered for the address's scheme may be named.
    const std::string scheme = bridge::parse_url(url)->scheme;
    GList* apps = g_app_info_get_all_for_type(("x-scheme-handler/" + scheme).c_str());
    GAppInfo* chosen = nullptr;
    for (GList* l = apps; l; l = l->next) {
      GAppInfo* info = G_APP_INFO(l->data);
      const char* id = g_app_info_get_id(info);
      GStr exe_base(g_path_get_basename(g_app_info_get_executable(info)));
      if ((id && (*with == id || *with + ".desktop" == id)) || *with == exe_base.get()) {
        chosen = G_APP_INFO(g_object_ref(info));
        break;
      }
    }
    g_list_free_full(apps, g_object_unref);
    if (!chosen) return Outcome::failure("opener: no application \"" + *with + "\" opens " + scheme + " addresses");
    GPtr<GAppInfo> owner(chosen);
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    if (!g_app_info_launch_uris(chosen, &uris, nullptr, &raw)) {
      GErr err(raw);
      return Outcome::failure(std::string("opener: ") + err->message);
    }
    return Outcome::success();
  }
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErr err(raw);
    return Outcome::failure(std::string("opener: ") + err->message);
  }
  return Outcome::success();
}

void Shell::register_operations() {
  using bridge::Args;
  using bridge::Caller;
  auto& r = router_;
  bridge::add_program_commands(r, commands::program_commands([this] { restart(); }));
  bridge::add_window_operations(r, *this, origin_);
  r.add_operation("app:info", [](const Caller&, const json&, Respond respond) {
    respond(Outcome::success({{"name", std::string(app::kProductName)},
                              {"version", std::string(app::kVersion)},
                              {"identifier", std::string(app::kIdentifier)},
                              {"updateBase", app::update_base()},
                              // false for a system package's file: updates go through its package manager
                              {"selfUpdate", replaceable()},
                              // Lets the document honour test-only settings (e.g. a short idle pause).
                              {"automation", app::deployment().automation}}));
  });
  r.add_operation("opener:open_url", [this](const Caller&, const json& args, Respond respond) {
    Args a("opener:open_url", args);
    auto url = a.text("url");
    auto with = a.optional_text("with");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    respond(open_url(*url, with));
  });
  r.add_operation("process:restart", [this](const Caller&, const json&, Respond respond) {
    respond(Outcome::success());
    restart();
  });
  r.add_operation("log:write", [](const Caller& c, const json& args, Respond respond) {
    Args a("log:write", args);
    auto level = a.text("level");
    auto message = a.text("message");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    g_printerr("[%s] %s: %s\n", c.label.c_str(), clean_log_text(*level).c_str(), clean_log_text(*message).c_str());
    respond(Outcome::success());
  });
  bridge::add_notification_operations(r, *notifier_, app::deployment().automation);
  updater::register_operations(r, updater::shared_service(), platform::post_to_main,
                               [this](const std::string& event, const json& payload) {
                                 emit(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
                               });
}

std::string Shell::page_origin(WebKitWebView* view) { return uri_origin(webkit_web_view_get_uri(view)); }

void Shell::on_ipc(Window* w, JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply and its JS context stay alive until the (maybe later) answer.
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Respond respond = [reply, ctx](Outcome o) {
    if (o.ok) {
      // The result travels as its JSON text, which the page parses: WebKit's
      // copy of a structured value across processes does not keep the order of
      // object fields, and replies such as the relay reply have a fixed order.
      const std::string text = o.value.dump(-1, ' ', false, json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, o.error.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  };

  std::string cmd, args;
  bool well_formed = jsc_value_is_object(message);
  if (well_formed) {
    GPtr<JSCValue> c(jsc_value_object_get_property(message, "cmd"));
    GPtr<JSCValue> a(jsc_value_object_get_property(message, "args"));
    well_formed = c && jsc_value_is_string(c.get()) && a && jsc_value_is_string(a.get());
    if (well_formed) {
      GStr cs(jsc_value_to_string(c.get()));
      GStr as(jsc_value_to_string(a.get()));
      cmd = cs.get();
      args = as.get();
    }
  }
  if (!well_formed) {
    respond(Outcome::failure("ipc: expected {cmd, args} with args as JSON text"));
    return;
  }
  try {
    router_.dispatch(bridge::Caller{w->label, page_origin(w->view)}, cmd, args, std::move(respond));
  } catch (const std::exception& e) {
    // Handlers answer before throwing is possible only through a bug; the
    // router's once-guard keeps a second answer from going out.
    g_printerr("zentrovia-viewer: %s: %s\n", cmd.c_str(), e.what());
  }
}

gboolean Shell::ipc_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_ipc(w, message, reply);
  return TRUE;
}

void Shell::leave_for(const std::string& url) {
  auto parts = bridge::parse_url(url);
  if (!parts) return;
  if (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "mailto" && parts->scheme != "tel") return;
  // Refused addresses are dropped silently, as for links.
  Outcome o = open_url(url, std::nullopt);
  if (!o.ok) g_printerr("zentrovia-viewer: %s\n", clean_log_text(redact_address(o.error, url)).c_str());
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

void Shell::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  const bool ours = parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == "localhost";
  if (parsed) g_uri_unref(parsed);
  if (!ours) {
    GErr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, err.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  assets::Response res = self->assets_.serve(path ? path : "/");
  const gsize size = res.body.size();
  // The body lives as long as the asset table, for the life of the program.
  GBytes* bytes = g_bytes_new_static(res.body.data(), size);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), res.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), res.media_type.c_str());
  // With explicit headers WebKit takes the media type from them, not from
  // the content type set above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const bool text = res.media_type.starts_with("text/") || res.media_type == "application/json" ||
                    res.media_type == "image/svg+xml";
  soup_message_headers_append(headers, "Content-Type",
                              (res.media_type + (text ? "; charset=utf-8" : "")).c_str());
  if (res.csp) soup_message_headers_append(headers, "Content-Security-Policy", res.csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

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
