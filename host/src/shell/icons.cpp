/*
 * Reads the application's PNG icons from the executable's resources by pixel size, either as the
 * default icon list for GTK windows or as raw bytes. A size without a resource is left out of the
 * list.
 */
#include "shell/icons.h"

#include <gtk/gtk.h>

namespace zv::shell {

namespace {

std::string resource_path(int size) {
  return "/com/zentrovia/viewer/icons/com.zentrovia.viewer-" + std::to_string(size) + ".png";
}

}  // namespace

void set_window_icons() {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    if (GdkPixbuf* p = gdk_pixbuf_new_from_resource(resource_path(size).c_str(), nullptr)) {
      icons = g_list_append(icons, p);
    }
  }
  gtk_window_set_default_icon_list(icons);
  // GTK holds its own references to the icons by now.
  g_list_free_full(icons, g_object_unref);
}

std::string icon_png(int size) {
  GBytes* bytes = g_resources_lookup_data(resource_path(size).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(data, n);
  g_bytes_unref(bytes);
  return out;
}

}  // namespace zv::shell
