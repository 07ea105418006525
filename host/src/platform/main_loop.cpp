/*
 * Passes a function to the thread that owns the default GLib context, through a one-shot source.
 */
#include "platform/main_loop.h"

#include <glib.h>

#include <memory>

namespace zv::platform {

void post_to_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  auto boxed = std::make_unique<Fn>(std::move(fn));
  // The destroy notify frees the function, even when the source is removed without having run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); });
}

}  // namespace zv::platform
