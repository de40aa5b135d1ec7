// Unpacking of update packages (gzip-compressed tar archives).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace calamo::updater {

// Unpacks `archive` into `destination`, an existing directory. Every entry must stay inside it:
// absolute paths, ".." components, links that point outside, and special files (devices, pipes)
// are refused, and nothing is written through a link. Owners are not restored; set-id and
// group/other write bits are dropped. On failure the directory may hold part of the archive; the
// caller removes it.
[[nodiscard]] host::Result<void> UnpackPackage(std::string_view archive,
                                               const std::filesystem::path& destination);

}  // namespace calamo::updater
