// Putting a new program folder in place when the installed one is not writable by the user: the
// copy, the check and the move run as administrator through an elevation command (pkexec by
// default, which asks the user to authenticate).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace calamo::updater {

inline constexpr std::string_view kAuthenticationFailedMessage =
    "Authentication failed or was cancelled";

// True when replacing `installed` needs rights this process does not have.
bool NeedsElevation(const std::filesystem::path& installed);

// Runs `elevate` + a fixed shell script that, as administrator, copies the verified package
// (`package`, its SHA-256 in hex `package_sha256`) into a folder of its own next to `installed`,
// checks the copy against that hash (so what is installed is exactly what was verified, whatever
// happens to the user's copy meanwhile), unpacks it there, takes the program folder named
// `folder_name` from it, gives it the installed folder's owner, swaps it in, and moves the old
// folder back if the swap fails. Paths go to the script as arguments, never into its text. Fails
// with kAuthenticationFailedMessage when the user refuses or fails to authenticate.
[[nodiscard]] host::Result<void> PrivilegedSwap(const std::vector<std::string>& elevate,
                                                const std::filesystem::path& package,
                                                std::string_view package_sha256,
                                                std::string_view folder_name,
                                                const std::filesystem::path& installed);

}  // namespace calamo::updater
