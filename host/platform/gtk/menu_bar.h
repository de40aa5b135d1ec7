// The application menu: the menu model (core/menu.h) as GTK application actions, a menu bar above
// the web view, and the About box.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/menu.h"
#include "core/result.h"
#include "platform/gtk/main_window.h"

namespace calamo::host::gtk {

// The host's own work for an item it carries out itself (IsHostMenuItem), by the item's id.
using HostMenuHandler = std::function<void(std::string_view id)>;

// Adds the menu's actions to `app` and the menu bar to the window. Clicks on the program's own
// items emit their host events on `events`, or go to `host_item` for the items the host carries
// out itself. `icon` is the program's icon, shown in the About box. `window`, `events`, `config`
// and `host_item` must outlive the application.
Result<void> InstallMenuBar(GtkApplication* app, MainWindow& window, const MenuModel& menu,
                            EventBus& events, const WindowConfig& config, GdkPixbuf* icon,
                            HostMenuHandler host_item);

// Adds an application action `name` that takes a string parameter. For actions that only runs
// driven by WebDriver get.
void AddActionWithText(GActionMap* map, const char* name,
                       std::function<void(const std::string&)> activate);

}  // namespace calamo::host::gtk
