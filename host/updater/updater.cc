/*
 * Finds, downloads, verifies and installs a new release of the running program. Check turns the
 * endpoints into URLs and takes the first usable answer; Download fetches the package named by the
 * resulting Update into memory; Install verifies those bytes and only then unpacks them and swaps
 * the program folder. DownloadAndInstall chains the last two, after first testing that the folder
 * can be replaced. Expected failures travel to the caller as Result values, and work folders are
 * cleaned up by scope. One process-wide mutex serializes installs, while the options stay
 * unchanged after construction.
 */
#include "updater/updater.h"

#include <fmt/format.h>
#include <sodium.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include "calamo/base/thread_annotations.h"
#include "updater/archive.h"
#include "updater/endpoint.h"
#include "updater/http_client.h"
#include "updater/install_swap.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/privileged_swap.h"
#include "updater/semver.h"
#include "updater/updater_build_config.h"

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxManifestBytes = 4ULL << 20;
constexpr std::uint64_t kMaxPackageBytes = 2ULL << 30;

// Removes a working folder when the install ends, whichever way it ends.
class ScopedFolder {
 public:
  explicit ScopedFolder(fs::path path) : path_(std::move(path)) {}
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  ~ScopedFolder() {
    std::error_code ec;
    if (!keep_) fs::remove_all(path_, ec);
  }
  void Keep() { keep_ = true; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool keep_ = false;
};

// The single folder at the top of an unpacked package, holding the program.
Result<fs::path> FindProgramFolder(const fs::path& unpacked, const std::string& program_name) {
  std::error_code ec;
  fs::path folder;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
    folder = entry.path();
    ++count;
  }
  if (ec) return Error(fmt::format("cannot read the unpacked update: {}", ec.message()));
  // symlink_status does not follow links, so a link to a folder elsewhere is refused here, as is a
  // linked marker file below.
  if (count != 1 || !fs::is_directory(fs::symlink_status(folder))) {
    return Error("the update package must hold exactly one program folder");
  }
  const auto program = fs::status(folder / program_name, ec);
  if (ec || !fs::is_regular_file(program) ||
      (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return Error(fmt::format("the update package does not contain the program {}", program_name));
  }
  if (!fs::is_regular_file(fs::symlink_status(folder / kReleaseMarker, ec))) {
    return Error(fmt::format("the update package is not a release of the program: it has no {}",
                             kReleaseMarker));
  }
  return folder;
}

// The pattern must end in XXXXXX, which mkdtemp replaces in the string before creating a folder
// open to this user only. The changed string is the path to use.
Result<fs::path> MakeWorkFolder(const fs::path& pattern) {
  std::string path = pattern.string();
  if (::mkdtemp(path.data()) == nullptr) {
    return Error(fmt::format("cannot prepare the update in {}: {}", pattern.parent_path().string(),
                             std::generic_category().message(errno)));
  }
  return fs::path(path);
}

Result<fs::path> UnpackProgramFolder(std::string_view package, const fs::path& staging,
                                     const std::string& program_name) {
  if (auto unpacked = UnpackPackage(package, staging); !unpacked) {
    return std::unexpected(unpacked.error());
  }
  return FindProgramFolder(staging, program_name);
}

// Work folders of an install that was cut short (power loss, a killed process) are removed by the
// next one; only names this updater makes are touched.
void RemoveStaleWorkFolders(const fs::path& installed,
                            const std::function<void(std::string_view)>& log) {
  // Has to match the pattern Install gives to MakeWorkFolder: for a program folder /opt/calamo
  // this is ".calamo.update-", which matches /opt/.calamo.update-a1B2c3. Folders made under the
  // temporary directory for the administrator path are not covered.
  const std::string prefix = fmt::format(".{}.update-", installed.filename().string());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(installed.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // is_directory follows links, so links need their own test to be left alone.
    if (!name.starts_with(prefix) || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
    log(removed ? fmt::format("could not remove the unfinished update {}: {}",
                              entry.path().string(), removed.message())
                : fmt::format("removed the unfinished update {}", entry.path().string()));
  }
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  // Two digits for each byte, with a leading zero where needed (0x0a gives "0a"), so the 32-byte
  // digest always has 64 characters.
  for (const unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

Result<void> WriteWholeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors, such as a full disk, that buffered writes could
  // otherwise hide until closing; a file that did not open fails here too.
  if (!file.flush()) {
    return Error(fmt::format("cannot prepare the update in {}", path.parent_path().string()));
  }
  return {};
}

// Installs into one folder happen one at a time within this process.
Mutex install_mutex;

}  // namespace

// Chosen by the preprocessor, so the result describes the build and not the machine it runs on.
// CheckSignedRelease compares target and arch with the signed comment, so these spellings, such as
// "darwin" for macOS, have to agree with those used when packages are signed.
Platform CurrentPlatform() {
#if defined(__linux__)
  constexpr std::string_view kTarget = "linux";
#elif defined(__APPLE__)
  constexpr std::string_view kTarget = "darwin";
#else
  constexpr std::string_view kTarget = "unknown";
#endif
#if defined(__x86_64__)
  constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view kArch = "aarch64";
#else
  constexpr std::string_view kArch = "unknown";
#endif
  return Platform{std::string(kTarget), std::string(kArch), "tarball"};
}

UpdaterOptions DefaultUpdaterOptions(std::string current_version, fs::path install_dir,
                                     std::string program_name) {
  UpdaterOptions options;
  options.endpoints = {std::string(kBuiltInEndpoint)};
  options.public_key = std::string(kBuiltInPublicKey);
  options.ca_file = fs::path(kBuiltInCaFile);
  options.current_version = std::move(current_version);
  options.platform = CurrentPlatform();
  options.install_dir = std::move(install_dir);
  options.program_name = std::move(program_name);
  return options;
}

// The date is null, not left out, when the manifest had none. Both sides of that choice are json
// values because a conditional expression needs one common type.
nlohmann::json UpdateRecord(const Update& update) {
  return {
      {"version", update.version},
      {"currentVersion", update.current_version},
      {"body", update.body},
      {"date", update.date ? nlohmann::json(*update.date) : nlohmann::json(nullptr)},
      {"available", true},
  };
}

// With 1.2.0 running on linux-x86_64 and 1.3.0 offered, "calamo 1.3.0 linux-x86_64" passes.
// "calamo 1.1.0 linux-x86_64" fails the comparison with the offer, and would fail the newer-than
// test if the manifest offered 1.1.0 as well. Versions are compared in parsed form, not as text.
Result<void> CheckSignedRelease(std::string_view trusted_comment, std::string_view offered_version,
                                std::string_view current_version, const Platform& platform) {
  std::vector<std::string_view> fields;
  for (std::string_view rest = trusted_comment; !rest.empty();) {
    // Each single space ends a field, so two spaces in a row give an empty field and a fourth
    // entry, which the count below refuses. One space at the very end adds nothing, since rest is
    // then empty.
    const auto space = rest.find(' ');
    fields.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  auto signed_version = fields.size() == 3 ? ParseSemanticVersion(fields[1])
                                           : Result<SemanticVersion>(Error("no version"));
  if (!signed_version) {
    return Error(
        "the update package's signature does not name its version and platform: refusing it");
  }
  auto offered = ParseSemanticVersion(offered_version);
  if (!offered || !(*offered == *signed_version)) {
    return Error(
        fmt::format("the update package is signed as version {}, not the offered {}: refusing it",
                    fields[1], offered_version));
  }
  auto current = ParseSemanticVersion(current_version);
  if (!current) return Error(fmt::format("the running version is unusable: {}", current.error()));
  // Equal versions are refused too, so the running release is not installed over itself.
  if (!(*signed_version > *current)) {
    return Error(fmt::format(
        "the update package is version {}, which is not newer than the running {}: refusing it",
        fields[1], current_version));
  }
  if (fields[2] != fmt::format("{}-{}", platform.target, platform.arch)) {
    return Error(fmt::format("the update package is signed for {}, not {}-{}: refusing it",
                             fields[2], platform.target, platform.arch));
  }
  return {};
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  // An empty std::function throws when called, so a default here lets the other methods log
  // without testing for it.
  if (!options_.log) {
    options_.log = [](std::string_view line) { std::cerr << "[Updater] " << line << std::endl; };
  }
}

Result<std::optional<Update>> Updater::Check() const {
  std::vector<std::string> urls;
  // The addresses are built and checked before the first request, so one endpoint that
  // RequireHttps rejects fails the whole check, even if an earlier one would have answered.
  for (const auto& endpoint : options_.endpoints) {
    auto url = RequireHttps(
        SubstituteEndpointVariables(endpoint, options_.current_version, options_.platform));
    if (!url) return std::unexpected(url.error());
    urls.push_back(*std::move(url));
  }

  const HttpGetOptions request{.ca_file = options_.ca_file,
                               .accept = "application/json",
                               .max_body_size = kMaxManifestBytes};
  // An endpoint that cannot be reached or answers with something else than a manifest is passed
  // over for the next one; when none has a manifest, the last such failure is the answer, so the
  // user learns why (no network, an untrusted certificate, a broken manifest).
  std::optional<std::string> last_error;
  for (const auto& url : urls) {
    auto response = HttpsGet(url, request);
    if (!response) {
      options_.log(fmt::format("update endpoint could not be reached: {}", response.error()));
      last_error = response.error();
      continue;
    }
    // 204 is a full answer meaning no update, so the endpoints after it are not asked. It has to
    // be handled before the success test below, which would let its empty body through to
    // ParseManifest.
    if (response->status == 204) return std::optional<Update>();
    if (response->status < 200 || response->status >= 300) {
      options_.log(
          fmt::format("update endpoint did not respond with a successful status code (status {})",
                      response->status));
      continue;
    }
    auto manifest = ParseManifest(response->body);
    if (!manifest) {
      options_.log(manifest.error());
      last_error = manifest.error();
      continue;
    }
    // The first manifest that parses settles the check: whatever SelectUpdate returns, later
    // endpoints are not tried.
    return SelectUpdate(*manifest, options_.current_version, options_.platform);
  }
  if (last_error) return Error(*std::move(last_error));
  return Error("Could not fetch a valid release JSON from the remote");
}

Result<std::string> Updater::Download(const Update& update,
                                      const DownloadProgress& progress) const {
  // progress may be empty, and calling an empty std::function throws. The handlers below capture
  // by reference, so HttpsGet has to be done with them before this function returns.
  auto notify = [&](const DownloadEvent& event) {
    if (progress) progress(event);
  };
  const HttpGetOptions request{
      .ca_file = options_.ca_file,
      .accept = "application/octet-stream",
      .max_body_size = kMaxPackageBytes,
      .on_body_start =
          [&](std::optional<std::uint64_t> length) {
            notify({.kind = DownloadEvent::Kind::kStarted, .content_length = length});
          },
      .on_chunk =
          [&](std::uint64_t length) {
            notify({.kind = DownloadEvent::Kind::kChunk, .chunk_length = length});
          },
  };
  auto response = HttpsGet(update.download_url, request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status >= 300) {
    return Error(fmt::format("Download request failed with status: {}", response->status));
  }
  // Sent only after the request succeeded with a status in the 200 range, so a failed download
  // never reports kFinished.
  notify({.kind = DownloadEvent::Kind::kFinished});
  return std::move(response->body);
}

Result<void> Updater::Install(const Update& update, std::string_view package) const {
  // Nothing touches the disk before the package is known to be ours.
  auto key = DecodeMinisignPublicKey(options_.public_key);
  if (!key) return std::unexpected(key.error());
  auto signature = DecodeBase64(update.signature);
  if (!signature) return Error("the update signature is not valid Base64");
  // On success this holds the trusted comment of the signature, from which CheckSignedRelease
  // reads the version and platform instead of relying on the manifest's word.
  auto verified = VerifyMinisign(*key, *signature, package);
  if (!verified) return std::unexpected(verified.error());
  if (auto bound = CheckSignedRelease(*verified, update.version, options_.current_version,
                                      options_.platform);
      !bound) {
    return bound;
  }
  options_.log(fmt::format("verified update {} ({})", update.version, *verified));

  // Everything below, from finding the folder to the swap, has to stay under the lock: the sweep
  // for stale work folders would otherwise delete the folder that another install in this process
  // is still using.
  MutexLock lock(install_mutex);
  auto release_folder = InstalledReleaseFolder();
  if (!release_folder) return std::unexpected(release_folder.error());
  const fs::path& installed = *release_folder;
  // Runs only once the installed folder has been found, so a work folder kept by a failed swap,
  // which may hold the only copy of the program, survives while the program is missing.
  RemoveStaleWorkFolders(installed, options_.log);

  if (options_.TEST_always_elevate || NeedsElevation(installed)) {
    // Unpacked where this user may write, then copied into place by the administrator mover.
    auto staging = MakeWorkFolder(fs::temp_directory_path() / "calamo-update-XXXXXX");
    if (!staging) return std::unexpected(staging.error());
    const ScopedFolder cleanup{*staging};
    // Unpacked here only to check it; the administrator's side unpacks its own copy of the
    // package, checked against the hash of the bytes verified above.
    std::error_code ec;
    // The unpacked tree gets a folder of its own, apart from the package file written next to it,
    // because FindProgramFolder expects a single entry.
    fs::create_directory(*staging / "unpacked", ec);
    auto folder = UnpackProgramFolder(package, *staging / "unpacked", options_.program_name);
    if (!folder) return std::unexpected(folder.error());
    const fs::path package_file = *staging / "package.tar.gz";
    if (auto written = WriteWholeFile(package_file, package); !written) return written;
    options_.log(
        fmt::format("{} is not writable: asking for administrator rights", installed.string()));
    if (auto swapped = PrivilegedSwap(options_.elevate, package_file, Sha256Hex(package),
                                      folder->filename().string(), installed);
        !swapped) {
      return swapped;
    }
  } else {
    // Unpacked beside the installed program so that it can be renamed into place (a rename
    // cannot cross file systems).
    auto staging = MakeWorkFolder(installed.parent_path() /
                                  fmt::format(".{}.update-XXXXXX", installed.filename().string()));
    if (!staging) return std::unexpected(staging.error());
    ScopedFolder cleanup{*staging};
    auto folder = UnpackProgramFolder(package, *staging, options_.program_name);
    if (!folder) return std::unexpected(folder.error());
    if (auto swapped = SwapInstallation(*folder, installed, options_.swap, options_.log);
        !swapped) {
      // When the previous version could not be moved back, the work folder holds the only copy.
      std::error_code ec;
      if (!fs::exists(installed, ec)) cleanup.Keep();
      return swapped;
    }
  }
  options_.log(fmt::format("installed version {} at {}", update.version, installed.string()));
  return {};
}

Result<fs::path> Updater::InstalledReleaseFolder() const {
  std::error_code ec;
  // Links are resolved so that the swap acts on the real folder and not on a link to it, and so
  // that parent_path gives the directory that really holds it. A path that does not exist sets ec.
  const fs::path installed = fs::canonical(options_.install_dir, ec);
  if (ec || !fs::is_directory(installed)) {
    return Error(
        fmt::format("the installed program folder {} is missing", options_.install_dir.string()));
  }
  if (!fs::is_regular_file(fs::symlink_status(installed / kReleaseMarker, ec))) {
    return Error(fmt::format(
        "this copy of the program in {} was not installed from a release package (the folder has "
        "no {}), so an update cannot replace it; install the new version by hand",
        installed.string(), kReleaseMarker));
  }
  return installed;
}

Result<void> Updater::DownloadAndInstall(const Update& update,
                                         const DownloadProgress& progress) const {
  // Nothing is downloaded for a copy that cannot be replaced.
  if (auto folder = InstalledReleaseFolder(); !folder) return std::unexpected(folder.error());
  auto package = Download(update, progress);
  if (!package) return std::unexpected(package.error());
  // Install looks up the release folder again under its lock, since it may have changed while the
  // download ran.
  return Install(update, *package);
}

// Joined from the configured path, not the resolved one, so a symbolic link given as install_dir
// is followed afresh when the new program is started.
fs::path Updater::InstalledProgram() const { return options_.install_dir / options_.program_name; }

}  // namespace calamo::updater
