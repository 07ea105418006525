/*
 * Gives GLib handles a single owner through std::unique_ptr, with a deleter for each way of
 * releasing them, so early returns release them too.
 */
#pragma once
// RAII owners for GLib/GObject handles.
#include <glib-object.h>

#include <memory>

namespace zv::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErr = std::unique_ptr<GError, GErrorFree>;

}  // namespace zv::shell
