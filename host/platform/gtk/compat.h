// Differences between WebKitGTK versions live here and nowhere else.
#pragma once

#include <webkit2/webkit2.h>

// Script message handlers that answer (the bridge's promise per call) came with 2.40; custom
// scheme responses with status and headers with 2.36.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "calamo-desktop needs WebKitGTK 2.40 or newer (webkit2gtk-4.1)"
#endif
