// zentrovia-viewer: one native process hosting the embedded document.
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "assets/embedded.h"
#include "assets/serve.h"
#include "commands/endpoints.h"
#include "platform/process.h"
#include "shell/instance.h"
#include "shell/shell.h"
#include "updater/service.h"

namespace {

int fatal(const std::string& cause) {
  std::fprintf(stderr, "error while running zentrovia viewer: %s\n", cause.c_str());
  return 1;
}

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
  zv::shell::Shell shell(assets, data_dir, instance);
  instance.listen([&shell] { shell.activate(); });
  const int rc = shell.run();
  // A check or download still running ends here, while everything it reports to exists.
  zv::updater::shared_service().stop();
  return rc;
}
