// The work behind the menu's "Back Up Library…" and "Restore Library…", free of any toolkit: it
// runs on a thread of its own, one piece of work at a time, so that the window and the page stay
// responsive while a library is copied or checked. The platform layer asks for the file (and,
// for a restore, the confirmation), starts the work here and shows the outcome.
//
// A restore never replaces the library under the running backend: the file is checked and
// unpacked beside the library (core/library_backup.h, StageRestore), then the program ends and
// starts again, and the start puts the library in place before anything opens it.
//
// When the program ends (window closed, Quit, SIGTERM), Stop ends the work under way between its
// steps, leaving no file: an unfinished backup, and a restore whose check has not finished or
// that has not restarted the program yet, which is dropped so that the next start finds the
// library as it was.
//
// Threads: any, for every function; `done` runs on the worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "calamo/base/thread_annotations.h"

namespace calamo::host {

class LibraryMenu {
 public:
  struct Outcome {
    bool ok = false;
    std::string message;  // safe to show
  };
  using Done = std::function<void(Outcome)>;

  LibraryMenu(std::filesystem::path data_dir, std::string program_version);
  // Stops as Stop does and waits for the work to end.
  ~LibraryMenu();
  LibraryMenu(const LibraryMenu&) = delete;
  LibraryMenu& operator=(const LibraryMenu&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // The name a save dialog suggests: "Calamo Library 2027-01-03.calamo-backup" (local date).
  static std::string SuggestedFileName(std::chrono::system_clock::time_point now);
  // The chosen name with the backup extension added when it has none.
  static std::filesystem::path WithBackupExtension(std::filesystem::path file);

  // Writes the library into `file`. False, and nothing starts, while other library work runs or
  // once the program is ending.
  bool StartBackup(std::filesystem::path file, Done done);
  // Checks `file` and unpacks it beside the library for the next start. The outcome is ok when
  // the program may now end and start again to put it in place (see TakeStagedRestore); a
  // refused file changes nothing.
  bool StartRestore(std::filesystem::path file, Done done);
  bool busy() const { return busy_.load(); }

  // The program is ending: the work under way stops at its next step (its outcome is not ok) and
  // leaves no file; a checked restore not yet taken is dropped. No work starts after it.
  void Stop() CALAMO_EXCLUDES(mutex_);
  bool stopping() const { return cancel_.load(); }
  // The restore that the last StartRestore checked goes in place now, by a restart: true, and
  // Stop keeps it from then on. False when there is none or the program is already ending (the
  // restore was dropped): then nothing is to restart.
  bool TakeStagedRestore() CALAMO_EXCLUDES(mutex_);

 private:
  enum class Staged { kNone, kWaiting, kTaken };
  bool Start(std::function<Outcome()> work, Done done);

  std::filesystem::path data_dir_;
  std::string program_version_;
  std::atomic<bool> busy_{false};
  // Read between the steps of the work, so outside the mutex; set only under it.
  std::atomic<bool> cancel_{false};
  Mutex mutex_;
  Staged staged_ CALAMO_GUARDED_BY(mutex_) = Staged::kNone;
  std::thread worker_;
};

}  // namespace calamo::host
