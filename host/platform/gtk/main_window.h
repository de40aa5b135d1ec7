// The main window's widgets, shared by the parts of the platform layer (application, menu bar,
// bridge channel). The window owns them; each pointer is cleared when the window is destroyed, so
// a late callback finds null rather than a freed widget. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/compat.h"

namespace calamo::host::gtk {

struct MainWindow {
  GtkWidget* window = nullptr;        // owned by GTK's toplevel list until destroyed
  GtkWidget* layout = nullptr;        // the menu bar above the web view
  WebKitWebView* web_view = nullptr;  // owned by the window
};

}  // namespace calamo::host::gtk
