/*
 * Unpacks a gzip-compressed tar from memory to disk with libarchive, one entry at a time. Each
 * entry's path and link target are first checked as text, then rewritten below the real root, and
 * only then handed to the disk writer, which makes its own checks against links already on disk.
 * Entry count and unpacked size are limited along the way. The first problem ends the work with an
 * error and leaves the entries already written in place.
 */
#include "updater/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <system_error>

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;
using host::Error;
using host::Result;

// Generous bounds for a desktop program; they stop a damaged or hostile archive from filling
// the disk.
constexpr la_int64_t kMaxUnpackedBytes = 8LL << 30;
// Limits archives made of countless tiny or empty entries, which the byte limit would not stop.
constexpr int kMaxEntries = 200000;

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// A relative path that stays below its root once "." components are dropped; the normalised
// form, or nothing.
std::optional<fs::path> SafeRelative(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path(text);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
  for (const auto& part : path) {
    if (part == "..") return std::nullopt;
  }
  // "./app/./notes.txt" becomes "app/notes.txt". An entry that names only the root, such as "./",
  // becomes "." and is refused.
  fs::path normal = path.lexically_normal();
  if (normal.empty() || normal == ".") return std::nullopt;
  return normal;
}

// A symbolic link at `entry` (relative to the root) whose target stays inside the root.
bool LinkStaysInside(const fs::path& entry, std::string_view target) {
  if (target.empty()) return false;
  const fs::path link(target);
  if (link.is_absolute() || link.has_root_directory()) return false;
  // ".." only at the start: after a name it might climb out of a directory that is itself a link,
  // which a purely textual check cannot see.
  bool past_leading_dots = false;
  for (const auto& part : link) {
    if (part == "..") {
      if (past_leading_dots) return false;
    } else {
      past_leading_dots = true;
    }
  }
  // A link target counts from the folder that holds the link. For app/bin/tool,
  // "../calamo-desktop" gives app/calamo-desktop and passes; for app/up, "../../.." gives "../..",
  // which starts above the root and is refused.
  const fs::path resolved = (entry.parent_path() / link).lexically_normal();
  return resolved.empty() || *resolved.begin() != "..";
}

std::string Damaged(struct archive* a) {
  const char* why = archive_error_string(a);
  return fmt::format("the update package is damaged: {}", why ? why : "unknown error");
}

}  // namespace

Result<void> UnpackPackage(std::string_view archive, const fs::path& destination) {
  // Links are checked against the real directory, so the root itself must have no link in it.
  std::error_code ec;
  const fs::path root = fs::canonical(destination, ec);
  if (ec)
    return Error(fmt::format("cannot use the folder {}: {}", destination.string(), ec.message()));

  // The deleters free both handles on every early return below.
  Reader reader(archive_read_new(), &archive_read_free);
  Writer writer(archive_write_disk_new(), &archive_write_free);
  if (!reader || !writer) return Error("out of memory while unpacking the update");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // SECURE_SYMLINKS catches what the text checks cannot: a path that runs through a link unpacked
  // earlier. SECURE_NOABSOLUTEPATHS must stay out of these flags, because paths are made absolute
  // below and would all be refused.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return Error(Damaged(reader.get()));
  }

  la_int64_t unpacked = 0;
  int entries = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN also ends the unpacking, since anything but ARCHIVE_OK counts as damage.
    if (status != ARCHIVE_OK) return Error(Damaged(reader.get()));
    if (++entries > kMaxEntries) return Error("the update package has too many files");

    const char* name = archive_entry_pathname(entry);
    auto relative = SafeRelative(name ? name : "");
    if (!relative) {
      return Error(fmt::format("the update package contains an unsafe path: {}", name ? name : ""));
    }
    // A hard link is known by its target name, not by a file type of its own, so this test comes
    // before those on type.
    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink != nullptr) {
      auto target = SafeRelative(hardlink);
      if (!target) {
        return Error(fmt::format("the update package links {} outside itself", relative->string()));
      }
      // Hard link targets count from the archive's root, so they need the same rewriting as the
      // path; otherwise they would be looked up from the current directory. Symbolic link targets
      // stay as they are, relative to their own folder.
      archive_entry_set_hardlink(entry, (root / *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!LinkStaysInside(*relative, target ? target : "")) {
        return Error(fmt::format("the update package links {} outside itself", relative->string()));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Error(
          fmt::format("the update package contains a special file: {}", relative->string()));
    }
    archive_entry_set_pathname(entry, (root / *relative).c_str());
    // The mask drops set-id, sticky and group/other write bits, and the owner can always read and
    // write: 04777 becomes 0755, and 0444 becomes 0644.
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0600);

    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return Error(fmt::format("cannot unpack {}: {}", relative->string(),
                               archive_error_string(writer.get())));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) return Error(Damaged(reader.get()));
      // Counts the bytes really unpacked, over all entries together, instead of relying on sizes
      // in the headers. The check comes before the write, so the block that crosses the limit
      // never reaches the disk.
      unpacked += static_cast<la_int64_t>(size);
      if (unpacked > kMaxUnpackedBytes) return Error("the update package unpacks too large");
      // The offset is passed on because blocks of a sparse file need not follow one another.
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return Error(fmt::format("cannot unpack {}: {}", relative->string(),
                                 archive_error_string(writer.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return Error(fmt::format("cannot unpack {}: {}", relative->string(),
                               archive_error_string(writer.get())));
    }
  }
  // libarchive puts off some folder times and permissions until the close, so errors can still
  // appear here.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return Error(
        fmt::format("cannot finish unpacking the update: {}", archive_error_string(writer.get())));
  }
  if (entries == 0) return Error("the update package is empty");
  return {};
}

}  // namespace calamo::updater
