/*
 * Keeps the UI thread's id in one atomic and compares callers against it; work from any thread is
 * queued as an idle source on GLib's default main context. BindUiThread has to run first, since a
 * default id matches no running thread.
 */
#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace calamo::host::gtk {
namespace {
std::atomic<std::thread::id> ui_thread{};
}

void BindUiThread() { ui_thread = std::this_thread::get_id(); }

bool OnUiThread() { return std::this_thread::get_id() == ui_thread.load(); }

void AssertUiThread() {
  if (!OnUiThread()) {
    std::fprintf(stderr, "calamo-desktop: toolkit call off the UI thread\n");
    std::abort();
  }
}

void RunOnUiThread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  // The destroy notify frees the copy when the source goes away, whether or not the work ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        AssertUiThread();
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace calamo::host::gtk
