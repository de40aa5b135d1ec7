// The program's icon (host/icons/128x128.png), compiled into the program: the window and the
// About box show it whether or not an icon theme on the system has it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/glib_handle.h"

namespace calamo::host::gtk {

// The icon, or null (with a warning) when it cannot be read.
GObjectPtr<GdkPixbuf> ProgramIcon();

}  // namespace calamo::host::gtk
