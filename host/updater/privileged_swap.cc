/*
 * Replaces an installed program folder by running a shell script through an elevation command, and
 * turns the exit code into success or an error text. The script works in a temporary folder beside
 * the target, so its moves can be plain renames, and it hashes its own copy of the package before
 * unpacking that same copy. The old folder is moved into the temporary one and deleted with it on
 * exit, unless `keep` is set. The script's exit codes and the switch in PrivilegedSwap must be
 * changed together.
 */
#include "updater/privileged_swap.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// POSIX leaves this declaration to the program; it hands the current environment to the child.
extern char** environ;

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;

// Exit codes: 0 done; 2 nothing changed; 3 the new version could not be moved in and the old one
// is back; 4 the old one could not be moved back either (it is left next to the folder); 5 the
// package is not the one that was verified. 126 and 127 belong to pkexec (refused, failed to
// authenticate).
constexpr std::string_view kSwapScript = R"(set -u
package=$1 sum=$2 name=$3 dest=$4
parent=$(dirname -- "$dest") base=$(basename -- "$dest")
umask 022
work=$(mktemp -d "$parent/.$base.update-XXXXXX") || exit 2
keep=
trap '[ -n "$keep" ] || rm -rf -- "$work"' EXIT
cp -- "$package" "$work/package" || exit 2
printf '%s  %s\n' "$sum" "$work/package" | sha256sum -c --status - || exit 5
mkdir -- "$work/unpacked" || exit 2
tar -xzf "$work/package" -C "$work/unpacked" --no-same-owner --no-same-permissions || exit 2
[ -d "$work/unpacked/$name" ] && [ ! -L "$work/unpacked/$name" ] || exit 2
mv -T -- "$work/unpacked/$name" "$work/new" || exit 2
chmod -R u-s,g-s,go-w -- "$work/new" || exit 2
chown -R --reference="$dest" -- "$work/new" || exit 2
mv -T -- "$dest" "$work/old" || exit 2
if ! mv -T -- "$work/new" "$dest"; then
  mv -T -- "$work/old" "$dest" || { keep=1; exit 4; }
  exit 3
fi
exit 0
)";

}  // namespace

bool NeedsElevation(const std::filesystem::path& installed) {
  // The parent must be writable because entries are created and renamed in it. The folder itself
  // must be too, since moving a directory under another parent updates its ".." entry. A path that
  // does not exist also counts as needing elevation.
  return ::access(installed.parent_path().c_str(), W_OK) != 0 ||
         ::access(installed.c_str(), W_OK) != 0;
}

Result<void> PrivilegedSwap(const std::vector<std::string>& elevate,
                            const std::filesystem::path& package, std::string_view package_sha256,
                            std::string_view folder_name, const std::filesystem::path& installed) {
  // An empty command means there is no way to gain rights. Returning here also keeps `elevate[0]`
  // valid further down.
  if (elevate.empty()) {
    return Error(fmt::format("Calamo may not write to {}; install the update as administrator",
                             installed.string()));
  }
  std::vector<std::string> argv = elevate;
  // After `-c` and the script, the shell takes the next argument as `$0`, so "calamo-update" is
  // only a name and the package becomes `$1`. The order of the last four must match the script's
  // first assignments.
  argv.insert(argv.end(),
              {"/bin/sh", "-c", std::string(kSwapScript), "calamo-update", package.string(),
               std::string(package_sha256), std::string(folder_name), installed.string()});
  std::vector<char*> args;
  // The pointers refer to the strings in `argv`, so it must not grow or change until the spawn is
  // done.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input, the child cannot read from or wait on this program's input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, which is why the message is
  // built from `spawned`.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Error(
        fmt::format("administrator rights are needed to update {}, but {} could not be "
                    "started: {}",
                    installed.string(), elevate[0], std::generic_category().message(spawned)));
  }
  int status = 0;
  // A signal may interrupt the wait; giving up then would leave the child unreaped and `status`
  // without a result.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit code; -1 matches no case and so reaches the default.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  switch (code) {
    case 0:
      return {};
    case 126:
    case 127:
      return Error(std::string(kAuthenticationFailedMessage));
    case 3:
      return Error("cannot put the new version in place; the previous version was restored");
    case 5:
      return Error(
          "the update package changed after it was verified: refusing it; the previous version "
          "was kept");
    case 4:
      return Error(
          fmt::format("cannot put the new version in place, and the previous version "
                      "could not be restored; it is kept next to {}",
                      installed.string()));
    default:
      return Error(
          fmt::format("the update could not be put in place as administrator (code {}); "
                      "the previous version was kept",
                      code));
  }
}

}  // namespace calamo::updater
