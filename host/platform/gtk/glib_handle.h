// Typed owners for GLib objects, errors, strings and the other reference-counted GLib and WebKit
// values, so every reference is released once, also on early returns and when a callback is
// never called.
#pragma once

#include <glib-object.h>

#include <memory>

namespace calamo::host::gtk {

// An owner for any GLib value released by `Release` (g_bytes_unref, g_variant_unref, ...).
template <typename T, auto Release>
struct GReleaser {
  void operator()(T* value) const { Release(value); }
};
template <typename T, auto Release>
using GHandle = std::unique_ptr<T, GReleaser<T, Release>>;

template <typename T>
using GObjectPtr = GHandle<T, g_object_unref>;

// Takes ownership of a reference the caller already holds (a "transfer full" return).
template <typename T>
GObjectPtr<T> Adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a new reference of an object the caller only borrows.
template <typename T>
GObjectPtr<T> Retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GErrorPtr = GHandle<GError, g_error_free>;
using GCharPtr = GHandle<char, g_free>;
using GBytesPtr = GHandle<GBytes, g_bytes_unref>;
using GVariantPtr = GHandle<GVariant, g_variant_unref>;
using GMainLoopPtr = GHandle<GMainLoop, g_main_loop_unref>;

}  // namespace calamo::host::gtk
