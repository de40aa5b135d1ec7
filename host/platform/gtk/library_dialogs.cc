/*
 * Takes a backup or restore from the menu command to its outcome as a chain of dialogs that do not
 * block the loop, each continuing from the answer to the one before. LibraryMenu does the work and
 * reports an outcome, which is queued to the UI thread before a widget is touched. A finished
 * backup ends in a message, a finished restore in a call to the given restart function. Work can
 * begin elsewhere while a dialog is open, so a start may be refused even after the first busy
 * check. Callbacks hold the window and library by reference; both must outlive them.
 */
#include "platform/gtk/library_dialogs.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/library_backup.h"
#include "platform/gtk/glib_handle.h"
#include "platform/gtk/ui_thread.h"

namespace calamo::host::gtk {
namespace {

// A message beside the window that goes away when answered; it does not hold the page up.
void ShowMessage(MainWindow& w, GtkMessageType type, const std::string& title,
                 const std::string& detail) {
  // An outcome can arrive after the window was destroyed; there is then no parent to show it
  // beside.
  if (!w.window) return;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             type, GTK_BUTTONS_OK, "%s", title.c_str());
  // The text goes in as an argument to "%s", so a percent sign in a path or an error is shown as
  // it is and not read as a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void ShowBusy(MainWindow& w) {
  ShowMessage(w, GTK_MESSAGE_INFO, "The library is already being backed up or restored",
              "Wait until that is done, then try again.");
}

// The window shows a busy pointer while library work runs.
void SetBusyPointer(MainWindow& w, bool busy) {
  if (!w.window) return;
  // The GDK window exists only once the widget is realized, hence the second null check.
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk) return;
  if (!busy) {
    // A null cursor gives the window its parent's pointer back.
    gdk_window_set_cursor(gdk, nullptr);
    return;
  }
  const GObjectPtr<GdkCursor> cursor(
      Adopt(gdk_cursor_new_from_name(gdk_window_get_display(gdk), "progress")));
  gdk_window_set_cursor(gdk, cursor.get());
}

// The filter is returned with a floating reference, which the chooser takes over when the filter
// is added; the caller must not unref it.
GtkFileFilter* BackupFilter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Calamo library backups");
  const std::string pattern = "*" + std::string(kBackupExtension);
  gtk_file_filter_add_pattern(filter, pattern.c_str());
  return filter;
}

// Runs the system's file chooser without blocking the loop; `chosen` gets the file when the
// author accepts.
void Choose(MainWindow& w, GtkFileChooserAction action, const char* title, const char* accept,
            std::function<void(std::filesystem::path)> chosen,
            std::function<void(GtkFileChooser*)> prepare) {
  if (!w.window) return;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title, GTK_WINDOW(w.window), action, accept, "Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_add_filter(chooser, BackupFilter());
  // The answer is read as a local path, so only files that have one may be offered.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // This runs before the chooser is shown and before this function returns, so `prepare` need not
  // be kept, unlike `chosen`.
  prepare(chooser);
  // The answer comes after this function has returned, so the callback lives on the heap. The
  // signal's closure owns it and deletes it when the chooser is finalized, whether or not a file
  // was chosen.
  auto* handler = new std::function<void(std::filesystem::path)>(std::move(chosen));
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* then = static_cast<std::function<void(std::filesystem::path)>*>(data);
        if (response == GTK_RESPONSE_ACCEPT) {
          const GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
          if (file) (*then)(std::filesystem::path(file.get()));
        }
        // The chooser was kept for its answer; it goes now.
        g_object_unref(dialog);
      }),
      handler,
      [](gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::filesystem::path)>*>(data);
      },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Calls `confirmed` only for the restore button. Cancel, Escape and closing the dialog give other
// responses and drop the request.
void ConfirmRestore(MainWindow& w, const std::filesystem::path& file, LibraryMenu& library,
                    std::function<void()> confirmed) {
  if (!w.window) return;
  const std::string title =
      "Restore the library from \u201c" + file.filename().string() + "\u201d?";
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(w.window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
  const std::string detail =
      "Calamo closes, then starts again with the books, settings and files of this backup in "
      "place of the current library. The current library is kept beside it, in " +
      library.data_dir().parent_path().string() + ".";
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* restore =
      gtk_dialog_add_button(GTK_DIALOG(dialog), "Restore and Restart", GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(restore), "destructive-action");
  // Enter on the untouched dialog cancels, so replacing the library takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* handler = new std::function<void()>(std::move(confirmed));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        const bool yes = response == GTK_RESPONSE_ACCEPT;
        // The dialog goes before the work starts. `data` is still valid on the next line, because
        // the running signal emission holds the closure that owns it.
        gtk_widget_destroy(GTK_WIDGET(d));
        if (yes) (*static_cast<std::function<void()>*>(data))();
      }),
      handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

// The callback only queues its work, so the outcome is handled in a later turn of the loop. Even a
// backup that ends at once therefore clears the busy pointer after the last line here has set it,
// and the pointer cannot stay stuck.
void BackUpTo(MainWindow& w, LibraryMenu& library, const std::filesystem::path& file) {
  AssertUiThread();
  const bool started = library.StartBackup(file, [&w, &library](LibraryMenu::Outcome outcome) {
    RunOnUiThread([&w, &library, outcome = std::move(outcome)] {
      SetBusyPointer(w, false);
      // Stopped because the program is ending: the window is going, nothing to tell.
      if (!outcome.ok && library.stopping()) return;
      if (outcome.ok) {
        g_message("library backed up: %s", outcome.message.c_str());
        ShowMessage(w, GTK_MESSAGE_INFO, "Library backed up", outcome.message);
      } else {
        g_warning("library backup failed: %s", outcome.message.c_str());
        ShowMessage(w, GTK_MESSAGE_ERROR, "The library could not be backed up", outcome.message);
      }
    });
  });
  // Other library work may have started while the chooser was open; the pointer is left alone
  // then, as it belongs to that work.
  if (!started) return ShowBusy(w);
  SetBusyPointer(w, true);
}

// Follows the same order as BackUpTo, but success leads to `restart` and shows no message.
// `restart` runs only after TakeStagedRestore has returned true; a failed outcome never gets that
// far.
void RestoreFrom(MainWindow& w, LibraryMenu& library, const std::filesystem::path& file,
                 std::function<void()> restart) {
  AssertUiThread();
  const bool started = library.StartRestore(
      file, [&w, &library, restart = std::move(restart)](LibraryMenu::Outcome outcome) {
        RunOnUiThread([&w, &library, restart, outcome = std::move(outcome)] {
          SetBusyPointer(w, false);
          if (!outcome.ok && library.stopping()) return;
          if (!outcome.ok) {
            g_warning("library restore refused: %s", outcome.message.c_str());
            ShowMessage(w, GTK_MESSAGE_ERROR, "The library could not be restored", outcome.message);
            return;
          }
          // The program began to end before the restart: the restore was dropped.
          if (!library.TakeStagedRestore()) return;
          g_message("library restore ready: %s", outcome.message.c_str());
          restart();
        });
      });
  if (!started) return ShowBusy(w);
  SetBusyPointer(w, true);
}

}  // namespace

// Checks before asking, so nobody confirms a restore that cannot start. The path is captured by
// value, since the caller's `file` may be gone when the answer comes.
void ConfirmAndRestore(MainWindow& w, LibraryMenu& library, const std::filesystem::path& file,
                       std::function<void()> restart) {
  AssertUiThread();
  if (library.busy()) return ShowBusy(w);
  ConfirmRestore(w, file, library, [&w, &library, restart = std::move(restart), file] {
    RestoreFrom(w, library, file, restart);
  });
}

void ChooseAndBackUp(MainWindow& w, LibraryMenu& library) {
  AssertUiThread();
  if (library.busy()) return ShowBusy(w);
  Choose(
      w, GTK_FILE_CHOOSER_ACTION_SAVE, "Back Up Library", "Back Up",
      [&w, &library](std::filesystem::path file) {
        BackUpTo(w, library, LibraryMenu::WithBackupExtension(std::move(file)));
      },
      [](GtkFileChooser* chooser) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        const std::string name = LibraryMenu::SuggestedFileName(std::chrono::system_clock::now());
        gtk_file_chooser_set_current_name(chooser, name.c_str());
        // GLib returns null when no documents folder is configured; the home folder stands in.
        const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        gtk_file_chooser_set_current_folder(chooser, documents ? documents : g_get_home_dir());
      });
}

void ChooseAndRestore(MainWindow& w, LibraryMenu& library, std::function<void()> restart) {
  AssertUiThread();
  if (library.busy()) return ShowBusy(w);
  Choose(
      w, GTK_FILE_CHOOSER_ACTION_OPEN, "Restore Library", "Restore",
      [&w, &library, restart = std::move(restart)](std::filesystem::path file) {
        // Goes through the public entry point, which checks again for work begun while the chooser
        // was open.
        ConfirmAndRestore(w, library, file, restart);
      },
      [&library](GtkFileChooser* chooser) {
        // The automatic backups are the likeliest to restore from.
        const auto backups = library.data_dir() / "backups";
        // With an error code, a missing or unreadable folder counts as no folder and does not
        // throw; the chooser then opens where it would by default.
        std::error_code ec;
        if (std::filesystem::is_directory(backups, ec)) {
          gtk_file_chooser_set_current_folder(chooser, backups.c_str());
        }
      });
}

}  // namespace calamo::host::gtk
