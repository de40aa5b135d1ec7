// Backing up and restoring the author's whole library: the data folder's database (snapshotted
// with SQLite's online backup, so the program may keep writing while it runs), its stored files
// and its settings, in one file. The secret keys go in only when asked: without them a restored
// library makes new keys and every device signs in again, but no book is lost. The web view's
// own storage and the outbox stay out.
//
// A backup file is a Zstandard-compressed tar archive (gzip in the first ones, still read) whose
// last member, calamo-backup.json, names the
// format, the program version and every member with its size and hash; a restore reads the
// whole file into a fresh folder beside the library and checks all of it before anything of the
// current library changes, then keeps the replaced library as a folder beside the new one.
//
// Threads: any thread; the functions touch only the files they are given. A restore must not run
// while a program uses the library: LockLibrary tells.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace calamo::host {

inline constexpr std::string_view kBackupFormat = "calamo-library-backup";
// 1: members listed with their SHA-256; 2: with their XXH3-128 (both restore).
inline constexpr int kBackupFormatVersion = 2;
inline constexpr std::string_view kBackupExtension = ".calamo-backup";
// A backup being written is "<file>.partial-XXXXXX" beside the file it becomes.
inline constexpr std::string_view kPartialInfix = ".partial-";

// Asked between the steps of long work on a library (none longer than a few megabytes of reading
// or writing): true stops it, and it fails leaving no file behind (the program is ending).
using StopAsked = std::function<bool()>;
// What a restore stopped that way answers.
inline constexpr std::string_view kRestoreStoppedMessage =
    "The restore was stopped because Calamo is ending. Nothing was changed.";

struct BackupOptions {
  std::string_view program_version;
  // Adds keys.json (the JWT secret and API keys) to the file.
  bool include_keys = false;
  // Pages the database copy takes per step; between steps the program's writers get their turn.
  // 0: the whole database in one step when the library is in WAL mode (where the copy holds no
  // writer up), 1024 pages otherwise.
  int pages_per_step = 0;
  // Databases up to this size are copied into memory on their way into the file; larger ones
  // through a temporary file.
  uintmax_t in_memory_limit = uintmax_t{256} << 20;
  // When set, the backup stops between steps once it answers true.
  StopAsked stop = nullptr;
};

// Writes the library of `data_dir` into `file` (replaced atomically when it is complete). Fails,
// leaving no file behind, on a missing library, a full disk or an unwritable folder; the message
// says which and is safe to show.
Result<void> BackUpLibrary(const std::filesystem::path& data_dir, const std::filesystem::path& file,
                           const BackupOptions& options);

struct RestoreResult {
  // Where the replaced library was kept (empty when there was none).
  std::filesystem::path replaced;
};

// Replaces the library of `data_dir` by the one in `file`. The file is refused, and nothing
// changes, when it is truncated or damaged, not a Calamo backup, made by a newer version than
// `program_version`, or larger than the free space. The replaced library is renamed to
// "<data_dir>.replaced-YYYYMMDD-HHMMSS" beside it ("...-2" and on for another one within the same
// second); the web view's storage and the automatic
// backups move into the restored library.
Result<RestoreResult> RestoreLibrary(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& file,
                                     std::string_view program_version);

class LibraryLock;

// A restore chosen while the program runs waits, checked and unpacked, in this folder beside the
// library ("<data_dir>.restore-pending") until the program starts again.
std::filesystem::path PendingRestoreFolder(const std::filesystem::path& data_dir);

// Checks all of `file` (the same refusals as RestoreLibrary) and unpacks it into the pending
// folder, replacing one that waited there; the library itself is not touched, so this may run
// while the program uses it. `stop` ends the check between its steps: then nothing waits and no
// unpacked file is left.
Result<void> StageRestore(const std::filesystem::path& data_dir, const std::filesystem::path& file,
                          std::string_view program_version, const StopAsked& stop = {});

// Puts a pending restore in place of the library, keeping the replaced one beside it; nothing
// when none waits. Needs `lock` held on the library and nothing else using it: the program calls
// it at start, before its backend opens the database.
Result<std::optional<RestoreResult>> ApplyPendingRestore(const std::filesystem::path& data_dir,
                                                         const LibraryLock& lock);

// An exclusive hold on a library for as long as the object lives: the running program keeps
// one, and a restore takes one. Empty when another process holds it.
class LibraryLock {
 public:
  LibraryLock() = default;
  explicit LibraryLock(int fd) : fd_(fd) {}
  LibraryLock(LibraryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LibraryLock& operator=(LibraryLock&& other) noexcept;
  ~LibraryLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// Fails only when the lock file cannot be made; answers an empty lock when another process
// holds it (after waiting up to `wait` for it to let go).
Result<LibraryLock> LockLibrary(const std::filesystem::path& data_dir,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// The automatic daily backups in data_dir/backups: when none is younger than a day, writes
// calamo-library-YYYY-MM-DD.calamo-backup, then removes those older than `keep` days and what a
// backup killed while it wrote left there over an hour ago. Answers the file written, if any.
// `cancel`, when set and true, stops it as BackupOptions::stop does.
Result<std::optional<std::filesystem::path>> RunDailyBackup(
    const std::filesystem::path& data_dir, std::string_view program_version,
    std::chrono::system_clock::time_point now, int keep_days = 7,
    const std::atomic<bool>* cancel = nullptr);

// The "automatic_backups" setting of data_dir/settings.json (CALAMO_AUTOMATIC_BACKUPS wins);
// on unless set to false.
bool AutomaticBackupsEnabled(const std::filesystem::path& data_dir);

}  // namespace calamo::host
