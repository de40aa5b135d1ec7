// Typed owners for GLib objects, errors and strings, so every reference is released once.
#pragma once

#include <glib-object.h>

#include <memory>

namespace calamo::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a reference the caller already holds (a "transfer full" return).
template <typename T>
GObjectPtr<T> Adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace calamo::host::gtk
