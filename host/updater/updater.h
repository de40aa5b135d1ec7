// The self-updater: asks the release server whether a newer version exists, downloads its package,
// checks the package's minisign signature against the key compiled into the program, and replaces
// the installed program folder with the package's contents; the restarter then starts the new
// program in place of the running one.
//
// Threads: every call blocks on network or disk work, so the host runs them off its main thread.
// An Updater holds only its options; distinct calls may run at the same time on different
// threads (two checks may overlap), but two installs into the same folder must not.
//
// Errors are sentences that can be shown to the user as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace calamo::updater {

using host::Error;
using host::Result;

// The names that pick this program's entry out of a release manifest: first
// "{target}-{arch}-{bundle_type}", then "{target}-{arch}".
struct Platform {
  std::string target;       // operating system, e.g. "linux"
  std::string arch;         // processor, e.g. "x86_64"
  std::string bundle_type;  // package format, e.g. "tarball"
};

// The platform this program was built for.
Platform CurrentPlatform();

// One step of a package download, reported in order: kStarted once (with the length the server
// announced, if any), kChunk for each piece received (with its length), kFinished once when every
// byte has arrived. Called on the thread that runs the download.
struct DownloadEvent {
  enum class Kind { kStarted, kChunk, kFinished };
  Kind kind = Kind::kStarted;
  std::optional<std::uint64_t> content_length{};  // kStarted only
  std::uint64_t chunk_length = 0;                 // kChunk only
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// File-system moves used to put the new program in place. The defaults call the system; tests
// replace them to fail at a chosen step.
struct SwapOperations {
  // Swaps two existing paths in one step; may answer ENOSYS/EINVAL where the file system cannot.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
};
SwapOperations SystemSwapOperations();

struct UpdaterOptions {
  // Manifest addresses, tried in order. May contain {{current_version}}, {{target}}, {{arch}} and
  // {{bundle_type}} (also percent-encoded). Each must use HTTPS.
  std::vector<std::string> endpoints;
  // Base64 of the two-line minisign public-key file that packages must be signed with.
  std::string public_key;
  std::string current_version;  // semantic version of the running program
  Platform platform;
  // The installed program folder that an update replaces, and the program file inside it (the
  // package must contain it; the restarter starts it).
  std::filesystem::path install_dir;
  std::string program_name;
  // Additional certificate authorities to trust (PEM file); empty uses the system's store only.
  std::filesystem::path ca_file;
  // Where the updater's log lines go; standard error when empty.
  std::function<void(std::string_view)> log;
  SwapOperations swap = SystemSwapOperations();
  // When the program folder (or the folder holding it) is not writable, the new version is put in
  // place as administrator by this command followed by the mover's own arguments. The default asks
  // the user to authenticate; empty turns elevation off.
  std::vector<std::string> elevate = {"pkexec"};
  // Test hook: always take the administrator path.
  bool TEST_always_elevate = false;
};

// The file that marks a folder as a program folder made from a release package (the release
// script writes it). An update replaces only such a folder, never a folder the program merely runs
// from (a build folder, or a shared one such as /usr/bin), and only with a package that has it.
inline constexpr std::string_view kReleaseMarker = "calamo-release.json";

// The options of the shipped program: the compiled-in endpoint and key, this program's version
// and platform, and the installed program folder and file (see RunningProgram).
UpdaterOptions DefaultUpdaterOptions(std::string current_version, std::filesystem::path install_dir,
                                     std::string program_name);

// The file of the running program. Read it before an install: afterwards the running file is the
// replaced one, and the new version is started from the install folder (InstalledProgram).
[[nodiscard]] Result<std::filesystem::path> RunningProgram();

// A newer release than the running one, as found by Check.
struct Update {
  std::string version;
  std::string current_version;
  std::string body;                   // release notes, may be empty
  std::optional<std::string> date{};  // publication time (RFC 3339), when the manifest has one
  std::string download_url;
  std::string signature;  // Base64 of the minisign signature file
};

// The record the interface receives: {version, currentVersion, body, date, available: true}.
nlohmann::json UpdateRecord(const Update& update);

// The release script signs each package with the trusted comment "PROGRAM VERSION TARGET-ARCH"
// (scripts/release), which the signature covers. A package is accepted only when that version is
// the one the manifest offered and newer than the running one, and the platform is this one's: a
// genuine older package cannot be passed off as an update (a rollback), nor one made for another
// processor.
[[nodiscard]] Result<void> CheckSignedRelease(std::string_view trusted_comment,
                                              std::string_view offered_version,
                                              std::string_view current_version,
                                              const Platform& platform);

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // The newer release, or nothing when the running version is the latest (or the server says
  // there is no update with status 204).
  [[nodiscard]] Result<std::optional<Update>> Check() const;

  // Fetches the package. The bytes are not trusted until Install has verified them.
  [[nodiscard]] Result<std::string> Download(const Update& update,
                                             const DownloadProgress& progress) const;

  // Verifies `package` against the public key and its signed version and platform
  // (CheckSignedRelease) and, only if it is genuine, replaces the installed program folder with it.
  // On any failure the installed program is left as it was. Only a folder made from a release
  // package (with kReleaseMarker) is replaced.
  [[nodiscard]] Result<void> Install(const Update& update, std::string_view package) const;

  [[nodiscard]] Result<void> DownloadAndInstall(const Update& update,
                                                const DownloadProgress& progress) const;

  // The program to start after an install.
  std::filesystem::path InstalledProgram() const;

 private:
  // The installed program folder, resolved, when it was made from a release package.
  [[nodiscard]] Result<std::filesystem::path> InstalledReleaseFolder() const;

  UpdaterOptions options_;
};

// Ends the running program by replacing it with a new one (same process id, same arguments).
class Restarter {
 public:
  virtual ~Restarter() = default;
  // Returns only on failure.
  [[nodiscard]] virtual Result<void> Restart(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments) = 0;
};

// The system restarter: execv of `program`, so the new version keeps the process and its
// arguments. The caller ends its own windows and threads first.
std::unique_ptr<Restarter> MakeExecRestarter();

}  // namespace calamo::updater
