// The dialogs of the menu's "Back Up Library…" and "Restore Library…": the system's file chooser
// (GtkFileChooserNative, the desktop portal's where one runs), the restore's confirmation and the
// outcome. The work itself is core/library_menu.h's. UI thread only.
#pragma once

#include <filesystem>
#include <functional>

#include "core/library_menu.h"
#include "platform/gtk/main_window.h"

namespace calamo::host::gtk {

// Asks where to save the backup, then writes it and says how that went.
void ChooseAndBackUp(MainWindow& window, LibraryMenu& library);

// Asks for a backup file and a confirmation, checks the file, then calls `restart`, which ends
// the program and starts it again; the start puts the library of the file in place. A refused
// file is said so and nothing changes.
void ChooseAndRestore(MainWindow& window, LibraryMenu& library, std::function<void()> restart);

// The restore from the confirmation on, with the file already chosen: what follows the file
// chooser above. Runs driven by WebDriver reach it as the application action
// "restore-library-from" with the file's path, since a test cannot pick a file in the system's
// chooser when opening one (it can when saving, through the accessibility bus).
void ConfirmAndRestore(MainWindow& window, LibraryMenu& library, const std::filesystem::path& file,
                       std::function<void()> restart);

}  // namespace calamo::host::gtk
