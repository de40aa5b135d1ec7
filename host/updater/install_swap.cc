/*
 * Puts a staged program folder where the installed one is, using two replaceable operations that
 * return 0 or an errno value. An exchange in one step is tried first, and two renames follow only
 * where it is not supported. The previous version is deleted last, when the new one is in place,
 * so a failed move still has something to restore.
 */
#include "updater/install_swap.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;
using host::Error;
using host::Result;

std::string Reason(int error) { return std::generic_category().message(error); }

// Uses the non-throwing removal, because the new version is already in place and a leftover folder
// must not turn success into failure. `log` must hold a callable.
void RemoveOld(const fs::path& old, const std::function<void(std::string_view)>& log) {
  std::error_code ec;
  fs::remove_all(old, ec);
  if (ec)
    log(fmt::format("could not remove the previous version at {}: {}", old.string(), ec.message()));
}

}  // namespace

SwapOperations SystemSwapOperations() {
  return SwapOperations{
      .exchange =
          [](const fs::path& a, const fs::path& b) {
            // RENAME_EXCHANGE swaps the two names atomically and needs both to exist. errno is
            // read straight after the failed call, before another call can change it.
            return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0
                       ? 0
                       : errno;
          },
      .rename =
          [](const fs::path& from, const fs::path& to) {
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
          },
  };
}

Result<void> SwapInstallation(const fs::path& staged, const fs::path& installed,
                              const SwapOperations& operations,
                              const std::function<void(std::string_view)>& log) {
  const int exchanged = operations.exchange(staged, installed);
  if (exchanged == 0) {
    // `staged` now holds the previous version.
    RemoveOld(staged, log);
    return {};
  }
  // These three codes mean that the kernel or file system does not offer the exchange. Any other
  // code, such as EACCES, ends here with nothing moved.
  if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP) {
    return Error(
        fmt::format("cannot replace the program at {}: {}", installed.string(), Reason(exchanged)));
  }

  // Moving aside and in again: the program is missing for a moment, so every failure after the
  // first move puts the old one back.
  fs::path aside = staged;
  // This extends the last name without adding a separator: `x/calamo` becomes `x/calamo.previous`,
  // next to the staged folder.
  aside += ".previous";
  if (int moved = operations.rename(installed, aside); moved != 0) {
    return Error(
        fmt::format("cannot move the program at {} aside: {}", installed.string(), Reason(moved)));
  }
  if (int moved = operations.rename(staged, installed); moved != 0) {
    // If moving back fails as well, the set-aside folder is the only copy of the old version, so
    // it is kept and its path goes into the message.
    if (int restored = operations.rename(aside, installed); restored != 0) {
      return Error(fmt::format(
          "cannot put the new version in place ({}), and the previous version could not be "
          "restored ({}); it is kept at {}",
          Reason(moved), Reason(restored), aside.string()));
    }
    return Error(
        fmt::format("cannot put the new version in place: {}; the previous version "
                    "was restored",
                    Reason(moved)));
  }
  RemoveOld(aside, log);
  return {};
}

}  // namespace calamo::updater
