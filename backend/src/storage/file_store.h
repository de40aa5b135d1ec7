// Object bytes on disk: one file per object version at ROOT/BUCKET/OBJECT_ID, written durably
// and owner-only. Object names never reach the file system: a file is named by the version's
// id, and both parts of its path must be a single plain segment (no '/', '\', "." or "..", no
// control characters), so no path can leave the root whatever the database holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::storage {

class FileStore {
 public:
  explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}

  // Creates the root folder owner-only.
  Result<void> Init() const;

  // The file of an object version; 400 InvalidKey when a part is not a plain segment.
  Result<std::filesystem::path> PathOf(std::string_view bucket, std::string_view object_id) const;
  // Writes a new file (never over an existing one) and syncs it.
  Result<void> Write(std::string_view bucket, std::string_view object_id,
                     std::string_view data) const;
  // The file's bytes; 404 when it is gone.
  Result<std::string> Read(std::string_view bucket, std::string_view object_id) const;
  // Removes the file if it exists; failures are ignored (the row is what counts).
  void Remove(std::string_view bucket, std::string_view object_id) const;

 private:
  std::filesystem::path root_;
};

// Whether `segment` can be one part of a path below the root.
bool IsPlainSegment(std::string_view segment);

}  // namespace calamo::backend::storage
