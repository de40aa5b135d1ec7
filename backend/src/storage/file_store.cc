/*
 * Maps a bucket and an object id to a path exactly two segments below the root, and writes, reads
 * or removes the file there. Write, Read and Remove all go through PathOf, which refuses any part
 * that IsPlainSegment rejects before the disk is touched. Only root_ is kept between calls, so no
 * file stays open and the methods can be const.
 */
#include "storage/file_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "settings/settings.h"

namespace calamo::backend::storage {

bool IsPlainSegment(std::string_view segment) {
  if (segment.empty() || segment.size() > 255 || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

Result<void> FileStore::Init() const { return settings::EnsurePrivateDir(root_); }

Result<std::filesystem::path> FileStore::PathOf(std::string_view bucket,
                                                std::string_view object_id) const {
  if (!IsPlainSegment(bucket) || !IsPlainSegment(object_id)) {
    return Fail(errors::storage::kInvalidKey, "The object path is invalid");
  }
  return root_ / std::string(bucket) / std::string(object_id);
}

Result<void> FileStore::Write(std::string_view bucket, std::string_view object_id,
                              std::string_view data) const {
  auto path = PathOf(bucket, object_id);
  if (!path) return std::unexpected(path.error());
  CALAMO_TRY(settings::EnsurePrivateDir(path->parent_path()));
  // O_EXCL turns an existing file into an error, and the early return leaves that file alone:
  // Remove below runs only for a file this call created.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errors::storage::kInternalError, "The object could not be stored");
  size_t written = 0;
  // write may take fewer bytes than asked for, so the loop goes on from `written`.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == data.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    Remove(bucket, object_id);
    return Fail(errors::storage::kInternalError, "The object could not be stored");
  }
  return {};
}

Result<std::string> FileStore::Read(std::string_view bucket, std::string_view object_id) const {
  auto path = PathOf(bucket, object_id);
  if (!path) return std::unexpected(path.error());
  std::ifstream in(*path, std::ios::binary);
  if (!in) return Fail(errors::storage::kNotFound, "Object not found");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FileStore::Remove(std::string_view bucket, std::string_view object_id) const {
  auto path = PathOf(bucket, object_id);
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

}  // namespace calamo::backend::storage
