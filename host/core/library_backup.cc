#include "core/library_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "updater/semver.h"

// Returns the error of a failed Result<void> from the enclosing function.
#define CALAMO_TRY_HOST(expr)                                        \
  do {                                                               \
    if (auto calamo_try_result_ = (expr); !calamo_try_result_) {     \
      return std::unexpected(std::move(calamo_try_result_.error())); \
    }                                                                \
  } while (0)

namespace calamo::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kManifestName = "calamo-backup.json";
constexpr std::string_view kDatabaseName = "calamo.sqlite3";
constexpr std::string_view kDamaged =
    "This backup file is damaged or incomplete, so it cannot be restored. Nothing was changed.";
constexpr std::string_view kForeign =
    "This file is not a Calamo library backup, so it cannot be restored. Nothing was changed.";

std::string Megabytes(uintmax_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// Free bytes for an unprivileged writer in the folder that holds `path` (or the path itself).
uintmax_t FreeBytes(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return UINTMAX_MAX;
  return static_cast<uintmax_t>(st.f_bavail) * st.f_frsize;
}

// The hash of the members of backups since format 2: fast enough to take in passing (about twenty
// times SHA-256's speed), and like it, it tells a damaged member. Neither proves who made a file:
// whoever can write one can write its manifest too.
class Xxh3 {
 public:
  Xxh3() : state_(XXH3_createState()) { XXH3_128bits_reset(state_); }
  ~Xxh3() { XXH3_freeState(state_); }
  Xxh3(const Xxh3&) = delete;
  Xxh3& operator=(const Xxh3&) = delete;
  void Update(const void* data, size_t size) { XXH3_128bits_update(state_, data, size); }
  std::string Hex() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : canonical.digest) {
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    return out;
  }

 private:
  XXH3_state_t* state_;
};

// The members' hash of the first backups (format 1), still checked when they are restored.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// The members a backup may hold; anything else in a file is refused, so a crafted archive can
// neither write outside the new library nor plant files the program would run or trust.
bool AllowedMember(const std::string& name) {
  if (name == kManifestName || name == kDatabaseName || name == "settings.json" ||
      name == "keys.json") {
    return true;
  }
  if (!name.starts_with("storage/") || name.size() > 1024) return false;
  const fs::path path(name);
  for (const auto& part : path) {
    const std::string p = part.string();
    if (p.empty() || p == "." || p == ".." || p.find('\\') != std::string::npos) return false;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !path.is_absolute();
}

// ---- the database snapshot -----------------------------------------------------------------

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

Result<SqlitePtr> OpenSqlite(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) return Error("The library's database could not be opened");
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

// SQLite's online backup. The program keeps its library in WAL mode, where a reader never holds
// a writer up: there the whole database is copied in one step, as one read transaction, so the
// author's saves go on meanwhile and the copy never starts over. Otherwise (or when asked) it
// goes a number of pages at a time: between steps the program's own connection may write, and a
// write during the copy makes the next step start over, so the copy is always one consistent
// state of the database.
constexpr std::string_view kCancelled = "The backup was stopped because Calamo is ending";

bool Cancelled(const StopAsked& stop) { return stop && stop(); }

constexpr std::string_view kNoSpaceForCopy = "There is no room for the copy of the database";

bool InWalMode(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) != SQLITE_OK) return false;
  const bool wal =
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr &&
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "wal";
  sqlite3_finalize(stmt);
  return wal;
}

// The database as one consistent state: in memory (`memory` holds the bytes while `db` lives), or
// in `file`.
// Anonymous memory for the in-memory copy, in huge pages where the system gives them (a copy of
// tens of megabytes in 4 KB pages spends much of its time on page faults).
class Mapping {
 public:
  explicit Mapping(size_t size) : size_(size) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    data_ = static_cast<unsigned char*>(at);
    ::madvise(at, size, MADV_HUGEPAGE);
  }
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_;
};

struct Snapshot {
  // Declared first, so that it outlives the connection that writes into it.
  std::unique_ptr<Mapping> mapping;
  SqlitePtr db;
  const unsigned char* memory = nullptr;
  sqlite3_int64 size = 0;
  fs::path file;
};

Result<void> CopyPages(sqlite3* from, sqlite3* to, int pages_per_step, const StopAsked& cancel) {
  // The copy is thrown away on any failure, so it needs neither a journal nor a disk sync; and
  // as it is only written, a small page cache of its own spares the copy's pages a second pass
  // through it (a quarter faster).
  sqlite3_exec(to,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
               "PRAGMA cache_size=16",
               nullptr, nullptr, nullptr);
  // In WAL mode the copy reads inside one read transaction of its own, held over all its steps:
  // each step then sees the same state of the database (a write between steps does not make the
  // copy start over), and the program's writers go on meanwhile. So the steps can be large and
  // still small enough for an ending program to stop the copy between them. Without WAL, a held
  // read would hold every writer up: there each step reads on its own, and a write between steps
  // makes the next one start over.
  const bool wal = InWalMode(from);
  const bool held = wal && sqlite3_exec(from, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr,
                                        nullptr, nullptr) == SQLITE_OK;
  // 16384 pages: 64 MB at SQLite's default page size.
  const int step = pages_per_step > 0 ? pages_per_step : wal ? 16384 : 1024;
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  const auto end_read = [&] {
    if (held) sqlite3_exec(from, "COMMIT", nullptr, nullptr, nullptr);
  };
  if (backup == nullptr) {
    end_read();
    return Error("The library's database could not be copied");
  }
  int rc = SQLITE_OK;
  do {
    if (Cancelled(cancel)) {
      sqlite3_backup_finish(backup);
      end_read();
      return Error(std::string(kCancelled));
    }
    rc = sqlite3_backup_step(backup, step);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(5);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  sqlite3_backup_finish(backup);
  end_read();
  if (rc == SQLITE_FULL || rc == SQLITE_IOERR_WRITE || rc == SQLITE_NOMEM) {
    return Error(std::string(kNoSpaceForCopy));
  }
  if (rc != SQLITE_DONE) return Error("The library's database could not be copied");
  return {};
}

// Into memory: an empty image of a fixed size, which sqlite3_serialize hands out without a copy.
// It has room for the file and what its WAL may add; a library that grew past that during the
// copy answers kNoSpaceForCopy.
Result<Snapshot> SnapshotIntoMemory(sqlite3* from, uintmax_t source_size, int pages_per_step,
                                    const StopAsked& cancel) {
  Snapshot snapshot;
  const auto room = static_cast<size_t>(source_size + source_size / 8 + (8u << 20));
  snapshot.mapping = std::make_unique<Mapping>(room);
  if (snapshot.mapping->data() == nullptr) return Error(std::string(kNoSpaceForCopy));
  sqlite3* raw = nullptr;
  int rc = sqlite3_open(":memory:", &raw);
  snapshot.db.reset(raw);
  if (rc == SQLITE_OK) {
    rc = sqlite3_deserialize(raw, "main", snapshot.mapping->data(), 0,
                             static_cast<sqlite3_int64>(room), 0);
  }
  if (rc != SQLITE_OK) return Error("The library's database could not be copied");
  CALAMO_TRY_HOST(CopyPages(from, raw, pages_per_step, cancel));
  snapshot.memory = sqlite3_serialize(raw, "main", &snapshot.size, SQLITE_SERIALIZE_NOCOPY);
  if (snapshot.memory == nullptr) return Error("The library's database could not be copied");
  return snapshot;
}

Result<Snapshot> SnapshotDatabase(const fs::path& source, const fs::path& spill_folder,
                                  const BackupOptions& options) {
  const int pages_per_step = options.pages_per_step;
  const StopAsked& cancel = options.stop;
  auto from = OpenSqlite(source, SQLITE_OPEN_READONLY);
  if (!from) return std::unexpected(from.error());
  std::error_code ec;
  const uintmax_t source_size = fs::file_size(source, ec);
  // Pages are read from a mapping of the file rather than copied out of it first.
  const std::string mapped = "PRAGMA mmap_size=" + std::to_string(source_size + (64u << 20));
  sqlite3_exec(from->get(), mapped.c_str(), nullptr, nullptr, nullptr);
  if (!ec && source_size <= options.in_memory_limit) {
    auto in_memory = SnapshotIntoMemory(from->get(), source_size, pages_per_step, cancel);
    if (in_memory || in_memory.error() != kNoSpaceForCopy) return in_memory;
    // Too little memory, or the library grew past the room: through a file after all.
  }
  Snapshot snapshot;
  snapshot.file = spill_folder / kDatabaseName;
  fs::remove(snapshot.file, ec);
  auto to = OpenSqlite(snapshot.file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!to) return std::unexpected(to.error());
  auto copied = CopyPages(from->get(), to->get(), pages_per_step, cancel);
  if (!copied) {
    return Error(copied.error() == kNoSpaceForCopy
                     ? std::string("There is not enough free space to back up the library")
                     : copied.error());
  }
  return snapshot;
}

// SQLite's quick check of the whole database; `stop` interrupts it (a large library takes a while).
bool DatabaseIsSound(const fs::path& path, const StopAsked& stop) {
  auto db = OpenSqlite(path, SQLITE_OPEN_READONLY);
  if (!db) return false;
  if (stop) {
    sqlite3_progress_handler(
        db->get(), 10000,
        [](void* asked) { return (*static_cast<const StopAsked*>(asked))() ? 1 : 0; },
        const_cast<StopAsked*>(&stop));
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db->get(), "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  const bool ok =
      sqlite3_step(stmt) == SQLITE_ROW &&
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
  sqlite3_finalize(stmt);
  return ok;
}

// ---- writing -------------------------------------------------------------------------------

struct ArchiveWriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

Result<void> AddMember(archive* out, const std::string& name, const fs::path& source, json& listing,
                       const StopAsked& cancel) {
  if (Cancelled(cancel)) return Error(std::string(kCancelled));
  std::ifstream in(source, std::ios::binary);
  if (!in) return Error("A file of the library could not be read: " + name);
  std::error_code ec;
  const uintmax_t size = fs::file_size(source, ec);
  if (ec) return Error("A file of the library could not be read: " + name);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_size(entry, static_cast<la_int64_t>(size));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0600);
  archive_entry_set_mtime(entry, std::time(nullptr), 0);
  const int header = archive_write_header(out, entry);
  archive_entry_free(entry);
  if (header != ARCHIVE_OK) return Error("The backup file could not be written");
  Xxh3 hash;
  std::array<char, 1 << 16> buffer;
  uintmax_t written = 0;
  while (written < size && in) {
    if (Cancelled(cancel)) return Error(std::string(kCancelled));
    in.read(buffer.data(),
            static_cast<std::streamsize>(std::min<uintmax_t>(buffer.size(), size - written)));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    hash.Update(buffer.data(), got);
    if (archive_write_data(out, buffer.data(), got) != static_cast<la_ssize_t>(got)) {
      return Error(archive_errno(out) == ENOSPC
                       ? "There is not enough free space for the backup file"
                       : "The backup file could not be written");
    }
    written += got;
  }
  // A file that shrank while it was read (a stored file replaced meanwhile) would leave the
  // archive short of its announced size.
  if (written != size)
    return Error("A file of the library changed while it was backed up: " + name);
  listing.push_back({{"path", name}, {"size", size}, {"xxh3_128", hash.Hex()}});
  return {};
}

// A member from memory, listed with its size and hash like the files.
Result<void> AddMemory(archive* out, const std::string& name, const unsigned char* data,
                       uintmax_t size, json& listing, const StopAsked& cancel) {
  if (Cancelled(cancel)) return Error(std::string(kCancelled));
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_size(entry, static_cast<la_int64_t>(size));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0600);
  archive_entry_set_mtime(entry, std::time(nullptr), 0);
  const int header = archive_write_header(out, entry);
  archive_entry_free(entry);
  if (header != ARCHIVE_OK) return Error("The backup file could not be written");
  // Each chunk is hashed just before it goes to the compressor, while it is in the cache.
  Xxh3 hash;
  constexpr uintmax_t kChunk = 1 << 20;
  for (uintmax_t done = 0; done < size; done += kChunk) {
    const auto n = static_cast<size_t>(std::min(kChunk, size - done));
    if (Cancelled(cancel)) return Error(std::string(kCancelled));
    hash.Update(data + done, n);
    if (archive_write_data(out, data + done, n) != static_cast<la_ssize_t>(n)) {
      return Error(archive_errno(out) == ENOSPC
                       ? "There is not enough free space for the backup file"
                       : "The backup file could not be written");
    }
  }
  listing.push_back({{"path", name}, {"size", size}, {"xxh3_128", hash.Hex()}});
  return {};
}

Result<void> AddBytes(archive* out, std::string_view name, std::string_view bytes) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, std::string(name).c_str());
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0600);
  archive_entry_set_mtime(entry, std::time(nullptr), 0);
  const int header = archive_write_header(out, entry);
  archive_entry_free(entry);
  if (header != ARCHIVE_OK || archive_write_data(out, bytes.data(), bytes.size()) !=
                                  static_cast<la_ssize_t>(bytes.size())) {
    return Error("The backup file could not be written");
  }
  return {};
}

std::string IsoNow() {
  char out[32];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// The file's bytes, or with `folder` the folder's list of names, on the disk.
bool Sync(const fs::path& path, bool folder = false) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Removes a path when the object goes out of scope, unless released.
class TempPath {
 public:
  explicit TempPath(fs::path path) : path_(std::move(path)) {}
  ~TempPath() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  const fs::path& get() const { return path_; }
  void Release() { path_.clear(); }

 private:
  fs::path path_;
};

// Writes the archive into `fd`, an open file in `folder`, and syncs it.
Result<void> WriteArchive(const fs::path& data_dir, const Snapshot& snapshot, int fd,
                          const fs::path& folder, const BackupOptions& options) {
  std::unique_ptr<archive, ArchiveWriteCloser> out(archive_write_new());
  // Zstandard at one of its fast levels, on up to four threads. Most of the database does not
  // shrink (the section versions are compressed inside it); level -3 passes over such pages at
  // about twice the speed of level 1 and leaves text about 8 % larger (bench/library: the whole
  // file 0.8 % larger). The author's saves, a few milliseconds each, are not held up by it.
  archive_write_add_filter_zstd(out.get());
  archive_write_set_filter_option(out.get(), "zstd", "compression-level", "-3");
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  archive_write_set_filter_option(out.get(), "zstd", "threads", std::to_string(cores).c_str());
  archive_write_set_format_pax_restricted(out.get());
  // Whole 1 MB blocks to the file, not tar's 10 KB records.
  archive_write_set_bytes_per_block(out.get(), 1 << 20);
  archive_write_set_bytes_in_last_block(out.get(), 1);
  if (archive_write_open_fd(out.get(), fd) != ARCHIVE_OK) {
    return Error("The backup file could not be created in " + folder.string());
  }
  json files = json::array();
  if (snapshot.memory != nullptr) {
    CALAMO_TRY_HOST(AddMemory(out.get(), std::string(kDatabaseName), snapshot.memory,
                              static_cast<uintmax_t>(snapshot.size), files, options.stop));
  } else {
    CALAMO_TRY_HOST(
        AddMember(out.get(), std::string(kDatabaseName), snapshot.file, files, options.stop));
  }
  std::error_code ec;
  if (fs::is_regular_file(data_dir / "settings.json", ec)) {
    CALAMO_TRY_HOST(
        AddMember(out.get(), "settings.json", data_dir / "settings.json", files, options.stop));
  }
  if (options.include_keys && fs::is_regular_file(data_dir / "keys.json", ec)) {
    CALAMO_TRY_HOST(AddMember(out.get(), "keys.json", data_dir / "keys.json", files, options.stop));
  }
  const fs::path storage = data_dir / "storage";
  if (fs::is_directory(storage, ec)) {
    std::vector<fs::path> stored;
    for (const auto& entry : fs::recursive_directory_iterator(storage, ec)) {
      if (entry.is_regular_file(ec)) stored.push_back(entry.path());
    }
    if (ec) return Error("The library's stored files could not be listed");
    std::sort(stored.begin(), stored.end());
    for (const auto& path : stored) {
      const std::string name = "storage/" + fs::relative(path, storage).generic_string();
      if (!AllowedMember(name)) continue;
      CALAMO_TRY_HOST(AddMember(out.get(), name, path, files, options.stop));
    }
  }
  const json manifest = {{"format", kBackupFormat},
                         {"format_version", kBackupFormatVersion},
                         {"program", "calamo-desktop"},
                         {"program_version", options.program_version},
                         {"created_at", IsoNow()},
                         {"includes_keys", options.include_keys},
                         {"files", files}};
  CALAMO_TRY_HOST(AddBytes(out.get(), kManifestName, manifest.dump(2)));
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return Error(archive_errno(out.get()) == ENOSPC
                     ? "There is not enough free space for the backup file"
                     : "The backup file could not be written");
  }
  if (::fsync(fd) != 0) return Error("The backup file could not be written");
  return {};
}

uintmax_t LibrarySize(const fs::path& data_dir) {
  std::error_code ec;
  uintmax_t total = fs::file_size(data_dir / kDatabaseName, ec);
  if (ec) total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir / "storage", ec)) {
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);
  }
  return total;
}

// ---- reading -------------------------------------------------------------------------------

struct Member {
  uintmax_t size = 0;
  // Both hashes are taken while unpacking, before the manifest (the last member) tells which
  // one the file lists.
  std::string xxh3_128;
  std::string sha256;
};

// Reads every member of `file` into `staging`, checking names; answers the manifest's text.
Result<std::string> Unpack(const fs::path& file, const fs::path& staging,
                           std::map<std::string, Member>& members, const StopAsked& stop) {
  // A compressed stream that fails before its first member was cut short (a backup is one);
  // anything else that fails there is some other kind of file.
  unsigned char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(magic), 4);
  const bool gzip = magic[0] == 0x1f && magic[1] == 0x8b;
  const bool zstd = magic[0] == 0x28 && magic[1] == 0xb5 && magic[2] == 0x2f && magic[3] == 0xfd;
  const std::string unreadable(gzip || zstd ? kDamaged : kForeign);
  std::unique_ptr<archive, ArchiveReadCloser> in(archive_read_new());
  // Zstandard since this version; gzip in the first backups.
  archive_read_support_filter_zstd(in.get());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
    return Error(unreadable);
  }
  std::string manifest;
  bool first = true;
  for (;;) {
    if (Cancelled(stop)) return Error(std::string(kRestoreStoppedMessage));
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return Error(first ? unreadable : std::string(kDamaged));
    first = false;
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (archive_entry_filetype(entry) != AE_IFREG || !AllowedMember(name) ||
        members.contains(name)) {
      return Error(std::string(kForeign));
    }
    const bool is_manifest = name == kManifestName;
    const fs::path target = staging / name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out;
    if (!is_manifest) {
      out.open(target, std::ios::binary | std::ios::trunc);
      if (!out) return Error("The backup could not be unpacked in " + staging.string());
    }
    Xxh3 xxh3;
    Sha256 sha;
    uintmax_t size = 0;
    std::array<char, 1 << 16> buffer;
    for (;;) {
      if (Cancelled(stop)) return Error(std::string(kRestoreStoppedMessage));
      const la_ssize_t got = archive_read_data(in.get(), buffer.data(), buffer.size());
      if (got < 0) return Error(std::string(kDamaged));
      if (got == 0) break;
      size += static_cast<uintmax_t>(got);
      if (is_manifest) {
        if (size > (16u << 20)) return Error(std::string(kForeign));
        manifest.append(buffer.data(), static_cast<size_t>(got));
        continue;
      }
      xxh3.Update(buffer.data(), static_cast<size_t>(got));
      sha.Update(buffer.data(), static_cast<size_t>(got));
      out.write(buffer.data(), got);
      if (!out) {
        return Error("There is not enough free space to restore this backup. Nothing was changed.");
      }
    }
    if (!is_manifest) {
      out.close();
      if (!out) {
        return Error("There is not enough free space to restore this backup. Nothing was changed.");
      }
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace, ec);
      members[name] = Member{size, xxh3.Hex(), sha.Hex()};
    }
  }
  if (first) return Error(std::string(kForeign));
  return manifest;
}

Result<void> CheckManifest(const std::string& text, const std::map<std::string, Member>& members,
                           std::string_view program_version) {
  if (text.empty()) return Error(std::string(kDamaged));
  const json manifest = json::parse(text, nullptr, false);
  // A crafted manifest may hold anything: each field is looked up and its type checked, never
  // assumed (a missing or mistyped one would otherwise end the program).
  const auto text_of = [](const json& object, const char* key) -> const json* {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &*it : nullptr;
  };
  const json* format_name = manifest.is_object() ? text_of(manifest, "format") : nullptr;
  if (format_name == nullptr || format_name->get<std::string>() != kBackupFormat) {
    return Error(std::string(kForeign));
  }
  const auto version = manifest.find("format_version");
  if (version == manifest.end() || !version->is_number_integer()) {
    return Error(std::string(kForeign));
  }
  const json* program_version_field = text_of(manifest, "program_version");
  const std::string made_by =
      program_version_field != nullptr ? program_version_field->get<std::string>() : "";
  auto mine = updater::ParseSemanticVersion(program_version);
  auto theirs = updater::ParseSemanticVersion(made_by);
  const auto format = version->get<int64_t>();
  if (format > kBackupFormatVersion || (mine && theirs && *theirs > *mine)) {
    return Error("This backup was made by a newer version of Calamo (" + made_by +
                 "). Update Calamo, then restore it. Nothing was changed.");
  }
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return Error(std::string(kDamaged));
  // Format 1 listed SHA-256 hashes, later formats XXH3-128.
  const char* const hash_key = format <= 1 ? "sha256" : "xxh3_128";
  std::set<std::string> listed;
  for (const json& f : *files) {
    if (!f.is_object()) return Error(std::string(kDamaged));
    const json* path = text_of(f, "path");
    const json* hash = text_of(f, hash_key);
    const auto size = f.find("size");
    if (path == nullptr || hash == nullptr || size == f.end() || !size->is_number_unsigned()) {
      return Error(std::string(kDamaged));
    }
    const auto found = members.find(path->get<std::string>());
    if (found == members.end() || found->second.size != size->get<uintmax_t>() ||
        (format <= 1 ? found->second.sha256 : found->second.xxh3_128) != hash->get<std::string>()) {
      return Error(std::string(kDamaged));
    }
    listed.insert(found->first);
  }
  if (listed.size() != members.size() || !listed.contains(std::string(kDatabaseName))) {
    return Error(std::string(kDamaged));
  }
  return {};
}

std::string Stamp(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, format, &tm);
  return out;
}

}  // namespace

LibraryLock& LibraryLock::operator=(LibraryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<LibraryLock> LockLibrary(const fs::path& data_dir, std::chrono::milliseconds wait) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  const int fd = ::open((data_dir / "calamo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error("The library in " + data_dir.string() + " cannot be locked");
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return LibraryLock();
    }
    ::usleep(50'000);
  }
  return LibraryLock(fd);
}

Result<void> BackUpLibrary(const fs::path& data_dir, const fs::path& file,
                           const BackupOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(data_dir / kDatabaseName, ec)) {
    return Error("There is no library in " + data_dir.string() + " to back up.");
  }
  const fs::path target = fs::absolute(file, ec);
  const fs::path folder = target.parent_path();
  if (!fs::is_directory(folder, ec)) {
    return Error("The folder " + folder.string() + " does not exist.");
  }
  const uintmax_t needed = LibrarySize(data_dir);
  const uintmax_t free_here = FreeBytes(folder);
  if (free_here < needed) {
    return Error("There is not enough free space in " + folder.string() + ": the backup needs " +
                 "about " + Megabytes(needed) + " and " + Megabytes(free_here) + " are free.");
  }
  // The database copy waits beside the library, the archive beside its final name; both go
  // away on any failure, and an earlier backup of the same name stays until the new one is whole.
  std::string pattern = (fs::temp_directory_path(ec) / "calamo-backup-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error("A temporary folder for the backup could not be made");
  }
  const TempPath snapshot_dir(pattern);
  auto snapshot = SnapshotDatabase(data_dir / kDatabaseName, snapshot_dir.get(), options);
  if (!snapshot) return std::unexpected(snapshot.error());
  // The archive gets a name of its own beside the final one (made here, owner-only), so that two
  // backups into one file at once never write the same file; it takes the final name only once
  // it is whole and on the disk.
  std::string partial_name = target.string() + std::string(kPartialInfix) + "XXXXXX";
  const int fd = ::mkostemp(partial_name.data(), O_CLOEXEC);
  if (fd < 0) return Error("The backup file could not be created in " + folder.string());
  TempPath partial(partial_name);
  auto written = WriteArchive(data_dir, *snapshot, fd, folder, options);
  ::close(fd);
  if (!written) return written;
  fs::rename(partial.get(), target, ec);
  if (ec) return Error("The backup file could not be written to " + target.string());
  partial.Release();
  // The new name too is on the disk before the backup counts as made.
  if (!Sync(folder, /*folder=*/true))
    return Error("The backup file could not be written to " + target.string());
  return {};
}

fs::path PendingRestoreFolder(const fs::path& data_dir) {
  return data_dir.parent_path() / (data_dir.filename().string() + ".restore-pending");
}

Result<void> StageRestore(const fs::path& data_dir, const fs::path& file,
                          std::string_view program_version, const StopAsked& stop) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Error("There is no file " + file.string() + ".");
  const fs::path parent = data_dir.parent_path();
  fs::create_directories(parent, ec);
  const uintmax_t size = fs::file_size(file, ec);
  if (FreeBytes(parent) < size) {
    return Error("There is not enough free space to restore this backup. Nothing was changed.");
  }
  std::string pattern = (parent / (data_dir.filename().string() + ".restoring-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error("A folder for the restored library could not be made in " + parent.string());
  }
  TempPath staging(pattern);
  std::map<std::string, Member> members;
  auto manifest = Unpack(file, staging.get(), members, stop);
  if (!manifest) return std::unexpected(manifest.error());
  CALAMO_TRY_HOST(CheckManifest(*manifest, members, program_version));
  const bool sound = DatabaseIsSound(staging.get() / kDatabaseName, stop);
  // Asked once more before the pending name: once it has it, the restore waits for the next start.
  if (Cancelled(stop)) return Error(std::string(kRestoreStoppedMessage));
  if (!sound) return Error(std::string(kDamaged));
  // Only a whole, checked library gets the pending name, so a start finds either none or one
  // that is ready; a newer choice replaces an earlier one.
  const fs::path pending = PendingRestoreFolder(data_dir);
  fs::remove_all(pending, ec);
  fs::rename(staging.get(), pending, ec);
  if (ec) return Error("The restored library could not be prepared. Nothing was changed.");
  staging.Release();
  return {};
}

Result<std::optional<RestoreResult>> ApplyPendingRestore(const fs::path& data_dir,
                                                         const LibraryLock& lock) {
  std::error_code ec;
  const fs::path pending = PendingRestoreFolder(data_dir);
  if (!fs::is_directory(pending, ec)) return std::optional<RestoreResult>();
  if (!lock.held()) {
    return Error(
        "Calamo is running with this library. Close its window, then restore. Nothing was "
        "changed.");
  }
  // What is this computer's rather than the library's stays: the web view's storage (the page's
  // session and unsent drafts), the automatic backups and, when the file has none, the keys.
  // Copied only now, when no web view or backup uses them.
  for (const char* kept : {"webview", "backups", "keys.json"}) {
    if (fs::exists(data_dir / kept, ec) && !fs::exists(pending / kept, ec)) {
      fs::copy(data_dir / kept, pending / kept,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      if (ec) {
        std::error_code ignored;
        fs::remove_all(pending / kept, ignored);
        return Error("The restored library could not be prepared. Nothing was changed.");
      }
    }
  }
  fs::permissions(pending, fs::perms::owner_all, fs::perm_options::replace, ec);

  // A folder holding nothing but the lock (a deleted library) is not worth keeping.
  bool has_library = false;
  for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
    if (entry.path().filename() != "calamo.lock") has_library = true;
  }
  const fs::path parent = data_dir.parent_path();
  RestoreResult result;
  if (!has_library) {
    fs::remove_all(data_dir, ec);
  } else {
    // A second restore within the same second gets a name of its own ("...-HHMMSS-2").
    const std::string stem = data_dir.filename().string() + ".replaced-" +
                             Stamp(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    result.replaced = parent / stem;
    for (int n = 2; fs::exists(result.replaced, ec) && n < 1000; ++n) {
      result.replaced = parent / (stem + "-" + std::to_string(n));
    }
    fs::rename(data_dir, result.replaced, ec);
    if (ec) return Error("The current library could not be set aside. Nothing was changed.");
  }
  fs::rename(pending, data_dir, ec);
  if (ec) {
    std::error_code back;
    if (!result.replaced.empty()) fs::rename(result.replaced, data_dir, back);
    return Error("The restored library could not be put in place. Nothing was changed.");
  }
  // The lock file moved with the replaced library; the caller locks the new one.
  std::error_code ignored;
  fs::remove(data_dir / "calamo.lock", ignored);
  return std::optional<RestoreResult>(std::move(result));
}

Result<RestoreResult> RestoreLibrary(const fs::path& data_dir, const fs::path& file,
                                     std::string_view program_version) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Error("There is no file " + file.string() + ".");
  auto lock = LockLibrary(data_dir);
  if (!lock) return std::unexpected(lock.error());
  if (!lock->held()) {
    return Error(
        "Calamo is running with this library. Close its window, then restore. Nothing was "
        "changed.");
  }
  CALAMO_TRY_HOST(StageRestore(data_dir, file, program_version));
  auto applied = ApplyPendingRestore(data_dir, *lock);
  if (!applied) {
    fs::remove_all(PendingRestoreFolder(data_dir), ec);
    return std::unexpected(applied.error());
  }
  return applied->value_or(RestoreResult{});
}

Result<std::optional<fs::path>> RunDailyBackup(const fs::path& data_dir,
                                               std::string_view program_version,
                                               std::chrono::system_clock::time_point now,
                                               int keep_days, const std::atomic<bool>* cancel) {
  std::error_code ec;
  if (!fs::is_regular_file(data_dir / kDatabaseName, ec)) return std::optional<fs::path>();
  const fs::path folder = data_dir / "backups";
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  const auto age = [&](const fs::path& path) {
    const auto written = fs::last_write_time(path, ec);
    return now - std::chrono::file_clock::to_sys(written);
  };
  std::vector<fs::path> existing;
  const std::string partial_mark = std::string(kBackupExtension) + ".partial";
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("calamo-library-")) continue;
    if (name.ends_with(kBackupExtension)) {
      existing.push_back(entry.path());
    } else if (name.find(partial_mark) != std::string::npos &&
               age(entry.path()) > std::chrono::hours(1)) {
      // Left by a backup that could not finish (the program was killed while it wrote); never
      // a backup, and nothing else would ever remove it.
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
  std::optional<fs::path> written;
  const bool fresh = std::any_of(existing.begin(), existing.end(), [&](const fs::path& p) {
    return age(p) < std::chrono::hours(24);
  });
  if (!fresh) {
    const fs::path file =
        folder / ("calamo-library-" + Stamp(now, "%Y-%m-%d") + std::string(kBackupExtension));
    CALAMO_TRY_HOST(BackUpLibrary(
        data_dir, file, BackupOptions{.program_version = program_version, .stop = [cancel] {
                                        return cancel != nullptr && cancel->load();
                                      }}));
    written = file;
  }
  for (const auto& path : existing) {
    if (path != written && age(path) > std::chrono::hours(24) * keep_days) {
      fs::remove(path, ec);
    }
  }
  return written;
}

bool AutomaticBackupsEnabled(const fs::path& data_dir) {
  if (const char* env = std::getenv("CALAMO_AUTOMATIC_BACKUPS"); env && *env) {
    const std::string_view v(env);
    return !(v == "false" || v == "0");
  }
  std::ifstream in(data_dir / "settings.json");
  if (!in) return true;
  const json settings = json::parse(in, nullptr, false);
  if (!settings.is_object()) return true;
  const auto it = settings.find("automatic_backups");
  return !(it != settings.end() && it->is_boolean() && !it->get<bool>());
}

}  // namespace calamo::host
