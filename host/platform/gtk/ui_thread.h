// The UI thread: every GTK and WebKit call happens on it.
#pragma once

#include <functional>

namespace calamo::host::gtk {

// Records the calling thread as the UI thread. Call once, before the loop starts.
void BindUiThread();

// True on the UI thread.
bool OnUiThread();

// Aborts with a message when called off the UI thread; a broken thread rule must not limp on.
void AssertUiThread();

// Runs `work` on the UI thread from any thread: queued on the main loop (even when already on
// the UI thread, so it never re-enters the caller).
void RunOnUiThread(std::function<void()> work);

}  // namespace calamo::host::gtk
