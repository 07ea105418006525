// zentrovia-viewer: one native process hosting the embedded document.
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "assets/embedded.h"
#include "assets/serve.h"
#include "bridge/app_ops.h"
#include "commands/endpoints.h"
#include "commands/table.h"
#include "platform/launcher.h"
#include "platform/main_loop.h"
#include "platform/process.h"
#include "shell/icons.h"
#include "shell/instance.h"
#include "shell/shell.h"
#include "updater/service.h"

namespace {

int fatal(const std::string& cause) {
  std::fprintf(stderr, "error while running zentrovia viewer: %s\n", cause.c_str());
  return 1;
}

// The running program behind app:info, log:write and the restarts.
class Program final : public zv::bridge::AppHost {
 public:
  Program(zv::shell::Shell& shell, zv::shell::Instance& instance) : shell_(shell), instance_(instance) {}

  // Asked once: a package install does not move.
  bool self_update() override {
    static const bool yes = [] {
      const auto exe = zv::platform::running_executable();
      return exe && zv::platform::can_replace(*exe);
    }();
    return yes;
  }

  void restart() override {
    // The new instance waits for this one to release the data directory.
    instance_.stop_listening();
    if (auto failed = zv::platform::system_launcher().relaunch()) {
      g_printerr("zentrovia-viewer: restart: %s\n", failed->c_str());
    }
    shell_.quit();
  }

  void log(const std::string& line) override { g_printerr("%s\n", line.c_str()); }

 private:
  zv::shell::Shell& shell_;
  zv::shell::Instance& instance_;
};

}  // namespace

int main(int argc, char** argv) {
  // The web process's threads (compositing, GL, media) each took a malloc arena
  // of their own, and those arenas grew over hours of live prices; with two the
  // web process took about 14 % less and grew half as much in an hour (bench/soak).
  zv::platform::limit_malloc_arenas(2);
  // With GL in software, compositing through it took more memory than painting
  // on the CPU and delayed the first frame (bench/widget, bench/startup).
  zv::platform::plain_painting_without_gpu();
  // The window's class (WM_CLASS on X11, app id on Wayland) is what the desktop
  // entry's StartupWMClass names, whatever the executable file is called.
  g_set_prgname("zentrovia-viewer");
  g_set_application_name("ZENTROVIA");
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open a display");
  gdk_set_program_class("zentrovia-viewer");

  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + std::string(zv::app::kIdentifier);
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0) return fatal("cannot create " + data_dir);

  zv::shell::Instance instance;
  std::string error;
  switch (instance.acquire(data_dir, 15000, &error)) {
    case zv::shell::Instance::Role::Forwarded:
      return 0;  // the running instance brings its window forward
    case zv::shell::Instance::Role::Failed:
      return fatal(error);
    case zv::shell::Instance::Role::Primary:
      break;
  }

  // The policy names the API base in effect, so the page may open its feed and nothing else.
  static const zv::assets::AssetTable assets(
      zv::assets::embedded_assets(),
      zv::assets::content_security_policy(zv::app::deployment(), zv::commands::api_base()));
  const std::string origin = zv::app::document_origin();
  zv::bridge::Router router(zv::platform::post_to_main, origin);
  const zv::bridge::Opener opener(zv::platform::system_launcher(), zv::bridge::opener_allow_list());
  zv::shell::Shell shell(assets, data_dir, router, opener);
  const auto notifier = zv::platform::desktop_notifier(
      std::string(zv::app::kProductName), std::string(zv::app::kIdentifier), zv::shell::icon_png(128),
      [&shell](const zv::platform::Notification& n) { shell.notification_clicked(n); });
  Program program(shell, instance);
  zv::commands::register_commands(router, {shell, program, opener, *notifier, zv::updater::shared_service()}, origin);
  instance.listen([&shell] { shell.activate(); });
  const int rc = shell.run();
  // A check or download still running ends here, while everything it reports to exists.
  zv::updater::shared_service().stop();
  return rc;
}
