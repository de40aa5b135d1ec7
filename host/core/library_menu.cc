/*
 * Runs library backups and restore checks on one worker thread, and tracks a checked restore until
 * a restart takes it or the program's end drops it. StartBackup and StartRestore wrap their work
 * in a closure for Start, which admits one piece at a time through busy_. The work polls cancel_
 * without a lock, while staged_ changes under mutex_, so Stop and TakeStagedRestore cannot both
 * claim the same restore.
 */
#include "core/library_menu.h"

#include <ctime>
#include <utility>

#include "core/library_backup.h"

namespace calamo::host {

LibraryMenu::LibraryMenu(std::filesystem::path data_dir, std::string program_version)
    : data_dir_(std::move(data_dir)), program_version_(std::move(program_version)) {}

LibraryMenu::~LibraryMenu() {
  // Stop has released mutex_ by the time of the join; holding it there would deadlock with a
  // restore that needs it for its last step.
  Stop();
  if (worker_.joinable()) worker_.join();
}

void LibraryMenu::Stop() {
  MutexLock lock(mutex_);
  // Set under the mutex because StartRestore tests cancel_ and sets kWaiting under it too: either
  // that step sees the cancel, or the check below sees kWaiting.
  cancel_.store(true);
  if (staged_ == Staged::kWaiting) {
    // Checked, but the program ends without the restart that puts it in place.
    std::error_code ec;
    std::filesystem::remove_all(PendingRestoreFolder(data_dir_), ec);
    staged_ = Staged::kNone;
  }
}

bool LibraryMenu::TakeStagedRestore() {
  MutexLock lock(mutex_);
  if (cancel_.load() || staged_ != Staged::kWaiting) return false;
  staged_ = Staged::kTaken;
  return true;
}

std::string LibraryMenu::SuggestedFileName(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  return "Calamo Library " + std::string(date) + std::string(kBackupExtension);
}

std::filesystem::path LibraryMenu::WithBackupExtension(std::filesystem::path file) {
  // "novel" becomes "novel.calamo-backup", while "novel.v2" stays as it is, since ".v2" counts as
  // an extension.
  if (!file.has_extension()) file += std::string(kBackupExtension);
  return file;
}

bool LibraryMenu::Start(std::function<Outcome()> work, Done done) {
  if (cancel_.load()) return false;
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  // The previous worker has ended (busy was cleared as its last step); reap it.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
    Outcome outcome = work();
    // From here another Start can claim the flag, but its join still waits until done has
    // returned.
    busy_.store(false);
    if (done) done(std::move(outcome));
  });
  return true;
}

bool LibraryMenu::StartBackup(std::filesystem::path file, Done done) {
  file = WithBackupExtension(std::move(file));
  return Start(
      [this, file] {
        auto written = BackUpLibrary(data_dir_, file,
                                     BackupOptions{.program_version = program_version_,
                                                   .stop = [this] { return cancel_.load(); }});
        if (!written) return Outcome{false, written.error()};
        return Outcome{true, "The library is backed up in " + file.string() + "."};
      },
      std::move(done));
}

bool LibraryMenu::StartRestore(std::filesystem::path file, Done done) {
  return Start(
      [this, file = std::move(file)] {
        auto staged =
            StageRestore(data_dir_, file, program_version_, [this] { return cancel_.load(); });
        if (!staged) return Outcome{false, staged.error()};
        MutexLock lock(mutex_);
        if (cancel_.load()) {
          // Checked just as the program began to end: dropped, as Stop drops one.
          std::error_code ec;
          std::filesystem::remove_all(PendingRestoreFolder(data_dir_), ec);
          return Outcome{false, std::string(kRestoreStoppedMessage)};
        }
        staged_ = Staged::kWaiting;
        return Outcome{true, "Calamo closes and starts again with the library of " +
                                 file.filename().string() + "."};
      },
      std::move(done));
}

}  // namespace calamo::host
