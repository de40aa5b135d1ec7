// Putting a new program folder in place of the installed one, with the old one restored when any
// step fails.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "updater/updater.h"

namespace calamo::updater {

// Replaces `installed` with `staged` (a complete program folder on the same file system). Where
// the file system can exchange two folders in one step, the installed program is never missing;
// elsewhere it is moved aside, the new one moved in, and the old one moved back if that fails.
// The old program is removed afterwards; failing to remove it is only logged.
[[nodiscard]] host::Result<void> SwapInstallation(const std::filesystem::path& staged,
                                                  const std::filesystem::path& installed,
                                                  const SwapOperations& operations,
                                                  const std::function<void(std::string_view)>& log);

}  // namespace calamo::updater
