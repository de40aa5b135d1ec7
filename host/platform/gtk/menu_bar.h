// The application menu: the menu model (core/menu.h) as GTK application actions, a menu bar above
// the web view, and the About box.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/menu.h"
#include "core/result.h"
#include "platform/gtk/main_window.h"

namespace calamo::host::gtk {

// Adds the menu's actions to `app` and the menu bar to the window. Clicks on the program's own
// items emit their host events on `events`. `icon` is the program's icon, shown in the About box.
// `window`, `events` and `config` must outlive the application.
Result<void> InstallMenuBar(GtkApplication* app, MainWindow& window, const MenuModel& menu,
                            EventBus& events, const WindowConfig& config, GdkPixbuf* icon);

}  // namespace calamo::host::gtk
