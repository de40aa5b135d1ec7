// The whole update path against a local HTTPS release server: a certificate authority trusted only
// here, packages made by the release script and signed by the real minisign tool.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <mutex>

#include "core/updater_service.h"
#include "updater/http_client.h"
#include "updater/test_support.h"
#include "updater/updater.h"

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::Base64;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HttpsTestServer;
using testing::MakeMinisignKeys;
using testing::MakeTarGz;
using testing::MakeTestCertificates;
using testing::MinisignKeys;
using testing::ReadFile;
using testing::ScratchDir;
using testing::TestCertificates;
using testing::WriteFile;

// A program that records the version it belongs to and the argument it was started with, and
// whether the descriptor named by its second argument was left open for it.
std::string ProgramScript(std::string_view version) {
  // The script writes to the file named by its first argument, and writes that same argument into
  // it, so one read shows the version, the argument and whether the file was reached. Started with
  // "/tmp/restarted", version 1.90.0 leaves "1.90.0 /tmp/restarted". The word " leaked" is
  // appended only when /proc still lists the given descriptor for the shell.
  return fmt::format(
      "#!/bin/sh\nprintf '%s %s' '{}' \"$1\" > \"$1\"\n"
      "if [ -n \"$2\" ] && [ -e /proc/self/fd/$2 ]; then printf ' leaked' >> \"$1\"; fi\n",
      version);
}

// Each test gets its own scratch folder, server and installed 1.88.2. The usual path is: Release()
// builds, signs and serves a package, the test serves the returned manifest, Check() finds the
// update, and DownloadAndInstall() replaces install_dir_ or leaves it as it was.
class UpdaterIntegrationTest : public ::testing::Test {
 protected:
  // The authority and the release key are made once for all tests of the suite.
  static void SetUpTestSuite() {
    // A pointer rather than a plain static object, so the folder is made and removed with the
    // suite and not during static initialization and program exit. The keys and certificates are
    // generated below it and must stay readable until the last test is done.
    shared_ = new ScratchDir();
    certificates_ = MakeTestCertificates(shared_->path() / "ca");
    keys_ = MakeMinisignKeys(shared_->path() / "keys");
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void SetUp() override {
    // A new server for each test starts with no served paths and no recorded requests, which the
    // tests that index or count requests() depend on.
    server_ = std::make_unique<HttpsTestServer>(certificates_);
    // The version is part of the script's text, so comparing this file with ProgramScript() later
    // tells which release is in place. Together with the marker written below, the folder counts
    // as a release installation of 1.88.2.
    WriteFile(install_dir_ / "calamo-desktop", ProgramScript("1.88.2"), /*executable=*/true);
    WriteFile(install_dir_ / "share/readme.txt", "old readme");
    WriteFile(install_dir_ / kReleaseMarker, R"({"version": "1.88.2"})");
  }

  // Returns a fresh set of options on every call, so a test can change its copy without affecting
  // a later Updater. It reads the server's URL and therefore works only after SetUp().
  UpdaterOptions Options() {
    UpdaterOptions options;
    options.endpoints = {server_->Url("/latest.json")};
    options.public_key = keys_.PublicKeyBase64();
    options.current_version = "1.88.2";
    options.platform = Platform{"linux", "x86_64", "tarball"};
    options.install_dir = install_dir_;
    options.program_name = "calamo-desktop";
    options.ca_file = certificates_.ca_file;
    // The lines are copied into log_ because the view handed in need not outlive the call. The
    // callback holds `this`, so an Updater must not outlive its fixture.
    options.log = [this](std::string_view line) { log_.emplace_back(line); };
    return options;
  }

  // Builds version `version` of the program and publishes it with the release script; returns the
  // manifest text and serves the package.
  std::string Release(std::string_view version, const fs::path& key_file) {
    // Build and output folders are named after the version, so a test that releases several
    // versions in turn does not mix their files.
    const fs::path build = scratch_.path() / "build" / version;
    WriteFile(build / "calamo-desktop", ProgramScript(version), /*executable=*/true);
    WriteFile(build / "share/readme.txt", fmt::format("readme of {}", version));
    const fs::path out = scratch_.path() / "releases" / version;
    // The release script puts the base URL into the manifest, so it has to match the "/download/"
    // path under which the package is served below.
    const int status = testing::Run(
        {fs::path(CALAMO_SOURCE_DIR) / "scripts/release", "--build", build.string(), "--version",
         std::string(version), "--base-url", server_->Url("/download"), "--key", key_file.string(),
         "--out", out.string(), "--notes", "Faster export.", "--pub-date", "2026-12-01T10:00:00Z"},
        scratch_.path() / "release.log");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string. The script's log is read only when the check fails.
    EXPECT_EQ(status, 0) << ReadFile(scratch_.path() / "release.log");
    const std::string name = fmt::format("calamo-desktop-{}-linux-x86_64.tar.gz", version);
    // Kept so that tests can compare progress with the real size, alter a copy of the bytes or
    // pass them to Install() directly. The next call of Release() overwrites it.
    package_ = ReadFile(out / name);
    server_->Serve("/download/" + name, 200, package_);
    // The manifest is returned and not served, so the caller can first change its version, URLs or
    // signatures, or choose where to publish it.
    return ReadFile(out / "latest.json");
  }

  // The installed program is byte for byte the old one, and no working folder is left behind.
  void ExpectInstallationUnchanged() {
    EXPECT_EQ(ReadFile(install_dir_ / "calamo-desktop"), ProgramScript("1.88.2"));
    EXPECT_EQ(ReadFile(install_dir_ / "share/readme.txt"), "old readme");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // The parent folder holds nothing but the installation at the start, so any additional entry,
    // hidden ones included, makes this fail.
    EXPECT_THAT(names, ElementsAre("calamo-desktop"));
  }

  static inline ScratchDir* shared_ = nullptr;
  static inline TestCertificates certificates_;
  static inline MinisignKeys keys_;
  // Must be declared before install_dir_, whose initializer uses it; members are initialized in
  // the order of declaration.
  ScratchDir scratch_;
  // The extra "opt" level keeps the build, release and log files of the test out of the folder
  // whose listing is checked for leftovers.
  fs::path install_dir_ = scratch_.path() / "opt/calamo-desktop";
  std::unique_ptr<HttpsTestServer> server_;
  std::string package_;
  std::vector<std::string> log_;
};

TEST_F(UpdaterIntegrationTest, FindsInstallsAndRestartsIntoANewerRelease) {
  // The argument is evaluated before Serve() runs, so the package is already available when the
  // manifest that points to it is published.
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  // Left by an install that was cut short.
  WriteFile(install_dir_.parent_path() / ".calamo-desktop.update-Xy12Zq/calamo-desktop/x", "x");
  const Updater updater(Options());

  // The result has two layers: the outer one is empty when the check failed, the inner one when
  // the check worked but found nothing newer. That is why both are asserted before `**update` is
  // used.
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value()) << update.error();
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ(UpdateRecord(**update), nlohmann::json::parse(R"({"version": "1.90.0",
      "currentVersion": "1.88.2", "body": "Faster export.", "date": "2026-12-01T10:00:00Z",
      "available": true})"));
  // The first recorded request is the one for the manifest, since nothing has been downloaded yet.
  EXPECT_EQ(server_->requests().at(0).user_agent, kUpdaterUserAgent);

  std::vector<DownloadEvent> events;
  auto installed = updater.DownloadAndInstall(
      **update, [&](const DownloadEvent& event) { events.push_back(event); });
  ASSERT_TRUE(installed.has_value()) << installed.error();

  // Progress: started with the length, pieces adding up to it, then finished.
  ASSERT_GE(events.size(), 3u);
  // The size check above makes front() and back() valid and leaves at least one event between
  // them.
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::kStarted);
  EXPECT_EQ(events.front().content_length, package_.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::kFinished);
  std::uint64_t received = 0;
  // Skips the first and last event. With five events it visits indexes 1, 2 and 3, which must all
  // be chunks.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::kChunk);
    received += events[i].chunk_length;
  }
  EXPECT_EQ(received, package_.size());

  EXPECT_EQ(ReadFile(install_dir_ / "share/readme.txt"), "readme of 1.90.0");
  // The new folder is a release folder too, so the next update can replace it.
  EXPECT_THAT(ReadFile(install_dir_ / kReleaseMarker), HasSubstr(R"("version": "1.90.0")"));
  // Besides the updater's own working folder, this covers the stale one planted at the start of
  // the test: a successful install has to clear that away too.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install_dir_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("calamo-desktop")) << "working folders must not be left behind";

  // The restarter replaces this (child) process with the newly installed program.
  const fs::path marker = scratch_.path() / "restarted";
  // Restarting replaces the calling process, which would end the test run, so it happens in a
  // child. The child has only the thread that called fork and must not return into the test
  // framework.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Opened without close-on-exec, as a library might leave a socket.
    const int descriptor = ::open(scratch_.path().c_str(), O_RDONLY);
    // The descriptor's number becomes the script's second argument. If the restarter lets the
    // descriptor survive exec, the script finds it and adds " leaked" to the marker file.
    auto restarted = MakeExecRestarter()->Restart(updater.InstalledProgram(),
                                                  {marker.string(), std::to_string(descriptor)});
    // _exit skips destructors and exit handlers, so the child cannot remove the scratch folder or
    // flush output that belongs to the parent.
    _exit(restarted.has_value() ? 0 : 99);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // After a successful exec this is the script's own exit status. Status 99 would mean that the
  // program could not be started.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Compares the whole text, so it checks the new version, the passed argument and the absence of
  // " leaked" at once.
  EXPECT_EQ(ReadFile(marker), "1.90.0 " + marker.string());

  // The new version asks again and finds itself the latest.
  UpdaterOptions after = Options();
  // The server still offers the same 1.90.0 manifest; only the running version differs, so an
  // empty answer comes from the version comparison.
  after.current_version = "1.90.0";
  auto again = Updater(after).Check();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_FALSE(again->has_value());
}

TEST_F(UpdaterIntegrationTest, PackageSignedWithAnotherKeyIsRefused) {
  // The release is complete and correctly signed, but with a key other than the one in Options().
  const MinisignKeys stranger = MakeMinisignKeys(scratch_.path() / "stranger");
  server_->Serve("/latest.json", 200, Release("1.90.0", stranger.secret_key_file));
  const Updater updater(Options());
  auto update = updater.Check();
  // The check still succeeds, because the signature is judged only once the package is there. The
  // refusal has to come from the install step.
  ASSERT_TRUE(update.has_value() && update->has_value());

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  // This message is distinct from "signature does not match" in the next test: here the key is the
  // wrong one, there the key is right and the contents differ.
  EXPECT_THAT(installed.error(), HasSubstr("signed with key"));
  ExpectInstallationUnchanged();
}

TEST_F(UpdaterIntegrationTest, TamperedPackageIsRefused) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  const Updater updater(Options());
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  // Same signature, one byte of the package changed on the server.
  std::string tampered = package_;
  // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The length stays the same,
  // so a size comparison could not notice it.
  tampered[tampered.size() / 2] ^= 0x01;
  // Takes the file name from the URL in the manifest and puts "/download/" in front, which gives
  // the path Release() used. Serving it again after the check swaps the package behind an update
  // already found.
  server_->Serve(fs::path((*update)->download_url).filename().string().insert(0, "/download/"), 200,
                 tampered);
  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error(), HasSubstr("signature does not match"));
  ExpectInstallationUnchanged();
}

// A copy that was not installed from a release package (a build folder, a program copied into a
// shared folder such as /usr/bin) is never replaced: the swap would take everything beside it.
TEST_F(UpdaterIntegrationTest, AFolderNotMadeFromAReleaseIsNotReplaced) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  fs::remove(install_dir_ / kReleaseMarker);
  // Stands for an unrelated program in the same folder, which swapping the whole folder would
  // remove.
  WriteFile(install_dir_ / "other-program", "#!/bin/sh\n", /*executable=*/true);
  const Updater updater(Options());
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());
  // Counted after the check, so an unchanged number later proves that the refusal came before any
  // package request.
  const std::size_t requests = server_->requests().size();

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error(), HasSubstr("was not installed from a release package"));
  EXPECT_EQ(server_->requests().size(), requests) << "the package was downloaded";
  EXPECT_EQ(ReadFile(install_dir_ / "other-program"), "#!/bin/sh\n");
  // Install on its own (after a separate download) refuses the same way.
  EXPECT_THAT(updater.Install(**update, package_).error(),
              HasSubstr("was not installed from a release package"));
  EXPECT_EQ(ReadFile(install_dir_ / "calamo-desktop"), ProgramScript("1.88.2"));
}

// A genuine package must itself be a release folder, or the next update could not follow it.
TEST_F(UpdaterIntegrationTest, APackageWithoutTheReleaseMarkerIsRefused) {
  // Called for a well-formed manifest; the package it serves is not used, because every platform
  // entry is redirected to the bare one below.
  const std::string manifest = Release("1.90.0", keys_.secret_key_file);
  const std::string bare = MakeTarGz({
      {.path = "calamo-desktop/", .type = ArchiveEntry::Type::kDirectory},
      {.path = "calamo-desktop/calamo-desktop", .contents = ProgramScript("1.90.0"), .mode = 0755},
  });
  const fs::path bare_file = scratch_.path() / "bare.tar.gz";
  WriteFile(bare_file, bare);
  // Signs with the accepted key and a comment naming the offered version and platform. Signature
  // and version checks therefore pass, and only the missing marker is left as a reason to refuse.
  ASSERT_EQ(testing::Run({"minisign", "-S", "-s", keys_.secret_key_file.string(), "-m",
                          bare_file.string(), "-x", (scratch_.path() / "bare.minisig").string(),
                          "-t", "calamo-desktop 1.90.0 linux-x86_64"},
                         scratch_.path() / "sign.log"),
            0)
      << ReadFile(scratch_.path() / "sign.log");
  nlohmann::json served = nlohmann::json::parse(manifest);
  // `entry` refers into the JSON object, so the assignments change `served` itself. All entries
  // are changed, so it does not matter which platform key the updater picks.
  for (auto& [key, entry] : served["platforms"].items()) {
    entry["url"] = server_->Url("/download/bare.tar.gz");
    // The manifest carries the whole signature file as Base64 text.
    entry["signature"] = Base64(ReadFile(scratch_.path() / "bare.minisig"));
  }
  server_->Serve("/download/bare.tar.gz", 200, bare);
  server_->Serve("/latest.json", 200, served.dump());
  const Updater updater(Options());
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error(), HasSubstr("has no calamo-release.json"));
  ExpectInstallationUnchanged();
}

TEST_F(UpdaterIntegrationTest, FailureHalfwayThroughTheSwapRestoresTheOldProgram) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  UpdaterOptions options = Options();
  // A file system without one-step exchange, where moving the new version in fails.
  options.swap.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // Saved before the member is replaced, so the moves that should work still reach the real
  // function. The replacement captures this and the counter by reference, so both must outlive the
  // updater declared after them.
  const auto system_rename = options.swap.rename;
  int moves = 0;
  options.swap.rename = [&](const fs::path& from, const fs::path& to) {
    // Move 1 takes the old version aside, move 2 brings the new one in and fails with ENOSPC, and
    // move 3 puts the old one back. Failing only the second leaves the recovery able to succeed.
    return ++moves == 2 ? ENOSPC : system_rename(from, to);
  };
  const Updater updater(options);
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error(), HasSubstr("previous version was restored"));
  ExpectInstallationUnchanged();
}

TEST_F(UpdaterIntegrationTest, WhenTheOldProgramCannotBeMovedBackItIsKept) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  UpdaterOptions options = Options();
  options.swap.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const auto system_rename = options.swap.rename;
  int moves = 0;
  options.swap.rename = [&](const fs::path& from, const fs::path& to) {
    // Only the first move works. Bringing the new version in fails, and so does moving the old one
    // back, which leaves the old version outside its normal place.
    return ++moves == 1 ? system_rename(from, to) : EIO;
  };
  const Updater updater(options);
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_FALSE(installed.has_value());
  const std::string& error = installed.error();
  // 14 is the length of "it is kept at ", so the rest of the message is the path. This works only
  // while the path is the last thing in the message.
  const auto kept_at = error.substr(error.rfind("it is kept at ") + 14);
  // The installation folder is not checked here, since the old program could not return to it.
  // What counts is that the reported folder really holds the 1.88.2 program.
  EXPECT_EQ(ReadFile(fs::path(kept_at) / "calamo-desktop"), ProgramScript("1.88.2")) << error;
}

// The administrator path, with the elevation command replaced: `env` runs the mover directly
// (the test already has the rights), a refusing command stands for a dismissed password prompt.
TEST_F(UpdaterIntegrationTest, InstallsThroughTheAdministratorMover) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  UpdaterOptions options = Options();
  // The test can write to its own folder, so without this the updater would have no need for the
  // administrator path.
  options.TEST_always_elevate = true;
  options.elevate = {"env"};
  const Updater updater(options);
  auto update = updater.Check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  auto installed = updater.DownloadAndInstall(**update, nullptr);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(ReadFile(install_dir_ / "calamo-desktop"), ProgramScript("1.90.0"));
  EXPECT_EQ(ReadFile(install_dir_ / "share/readme.txt"), "readme of 1.90.0");
  EXPECT_TRUE(fs::status(install_dir_ / "calamo-desktop").permissions() >= fs::perms::owner_exec);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install_dir_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("calamo-desktop"));
}

TEST_F(UpdaterIntegrationTest, AdministratorMoverRefusalsAndFailuresKeepTheOldProgram) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  // An `mv` that cannot move the new version in.
  const fs::path shims = scratch_.path() / "shims";
  // Fails when "/new" is followed by a space in the joined arguments, which is when a path ending
  // in "/new" is moved from. A move whose target ends in "/new" does not match, and that and other
  // moves go to the real mv, so the old version can still be put back.
  WriteFile(shims / "mv",
            "#!/bin/sh\n"
            "case \"$*\" in */new\\ *) exit 1;; esac\n"
            "exec /bin/mv \"$@\"\n",
            /*executable=*/true);
  // The updater appends the mover's command to `elevate`. In the `sh -c` cases the word after the
  // script text becomes $0, so the mover's command starts at $1. The exit cases never run it, the
  // PATH case runs it with the failing mv found first, and the last case runs it after altering
  // the package.
  struct Case {
    std::vector<std::string> elevate;
    std::string error;
  } cases[] = {
      {{"sh", "-c", "exit 126", "dismissed"}, "Authentication failed or was cancelled"},
      {{"sh", "-c", "exit 127", "wrong-password"}, "Authentication failed or was cancelled"},
      {{"env", "PATH=" + shims.string() + ":/usr/bin:/bin"},
       "cannot put the new version in place; the previous version was restored"},
      {{"calamo-no-such-elevation-tool"}, "could not be started"},
      // The user's copy of the package changes between its verification and the administrator's
      // copy of it (the elevation command's $5 is the package): the administrator's check of the
      // hash refuses it.
      {{"sh", "-c", "printf x >> \"$5\"; exec \"$@\"", "tamper"},
       "the update package changed after it was verified"},
  };
  // The cases can share one installation and one release because each must leave the old program
  // in place, which is checked at the end of every round.
  for (const auto& c : cases) {
    UpdaterOptions options = Options();
    options.TEST_always_elevate = true;
    options.elevate = c.elevate;
    const Updater updater(options);
    auto update = updater.Check();
    ASSERT_TRUE(update.has_value() && update->has_value());
    auto installed = updater.DownloadAndInstall(**update, nullptr);
    ASSERT_FALSE(installed.has_value()) << c.elevate[0];
    EXPECT_THAT(installed.error(), HasSubstr(c.error));
    ExpectInstallationUnchanged();
  }
}

// A genuine package of an earlier (or the same) version, offered by a manifest that claims a newer
// one: the signed version decides, and nothing is installed.
TEST_F(UpdaterIntegrationTest, AnOlderSignedPackageOfferedAsNewerIsRefused) {
  struct Case {
    const char* signed_version;
    const char* error;
  } cases[] = {
      {"1.80.0", "signed as version 1.80.0, not the offered 1.90.0"},
      {"1.88.2", "signed as version 1.88.2, not the offered 1.90.0"},
  };
  for (const auto& c : cases) {
    // The script signs the package under its true version. Only the manifest is edited afterwards,
    // and the signature does not cover the manifest.
    nlohmann::json manifest =
        nlohmann::json::parse(Release(c.signed_version, keys_.secret_key_file));
    manifest["version"] = "1.90.0";
    server_->Serve("/latest.json", 200, manifest.dump());
    const Updater updater(Options());
    auto update = updater.Check();
    // The check sees 1.90.0 against the running 1.88.2 and reports an update; the mismatch comes
    // to light only when the signed comment is read.
    ASSERT_TRUE(update.has_value() && update->has_value()) << c.signed_version;
    auto installed = updater.DownloadAndInstall(**update, nullptr);
    ASSERT_FALSE(installed.has_value()) << c.signed_version;
    EXPECT_THAT(installed.error(), HasSubstr(c.error));
    ExpectInstallationUnchanged();
  }
}

// Calls the check directly on strings, without fixture, server or keys, so many comment forms can
// be tried cheaply.
TEST(SignedRelease, TheSignedVersionMustBeTheOfferedOneAndNewerOnThisPlatform) {
  const Platform linux_x86{"linux", "x86_64", "tarball"};
  // To be accepted, the comment must consist of name, version and platform with single spaces
  // between them. Its version must equal the offered one, a leading "v" aside, and be newer than
  // 1.88.2. Pre-releases sort before their release, so 1.88.3-beta.1 is newer than 1.88.2 while
  // 1.88.2-rc.1 is not.
  struct Case {
    const char* comment;
    const char* offered;
    const char* error;  // empty: accepted
  } cases[] = {
      {"calamo-desktop 1.90.0 linux-x86_64", "1.90.0", ""},
      {"calamo-desktop 1.90.0 linux-x86_64", "v1.90.0", ""},
      {"calamo-desktop 1.88.3-beta.1 linux-x86_64", "1.88.3-beta.1", ""},
      // Rollbacks: the same or an earlier version, whatever the manifest says.
      {"calamo-desktop 1.88.2 linux-x86_64", "1.88.2", "not newer than the running 1.88.2"},
      {"calamo-desktop 1.80.0 linux-x86_64", "1.80.0", "not newer than the running 1.88.2"},
      {"calamo-desktop 1.88.2-rc.1 linux-x86_64", "1.88.2-rc.1", "not newer"},
      {"calamo-desktop 1.80.0 linux-x86_64", "1.90.0", "signed as version 1.80.0, not the offered"},
      {"calamo-desktop 1.90.0 linux-aarch64", "1.90.0", "signed for linux-aarch64"},
      // Signatures that do not name a release: minisign's default comment, or a bent one.
      {"timestamp:1765000000\tfile:calamo-desktop.tar.gz", "1.90.0", "does not name its version"},
      {"calamo-desktop 1.90.0", "1.90.0", "does not name its version"},
      {"calamo-desktop  1.90.0 linux-x86_64", "1.90.0", "does not name its version"},
      {"calamo-desktop 1.90.0 linux-x86_64 extra", "1.90.0", "does not name its version"},
      {"", "1.90.0", "does not name its version"},
  };
  for (const auto& c : cases) {
    auto checked = CheckSignedRelease(c.comment, c.offered, "1.88.2", linux_x86);
    if (std::string_view(c.error).empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // from an accepted result.
      EXPECT_TRUE(checked.has_value()) << c.comment << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.comment;
      EXPECT_THAT(checked.error(), HasSubstr(c.error)) << c.comment;
    }
  }
}

TEST_F(UpdaterIntegrationTest, NoContentMeansNoUpdate) {
  // A 204 is a success without a manifest, so the answer is "nothing newer" and not an error.
  server_->Serve("/latest.json", 204);
  auto update = Updater(Options()).Check();
  ASSERT_TRUE(update.has_value()) << update.error();
  EXPECT_FALSE(update->has_value());
}

TEST_F(UpdaterIntegrationTest, OnlyOtherPlatformsFailsWithTheKeysTried) {
  server_->Serve("/latest.json", 200, R"({"version": "1.90.0", "platforms": {
      "darwin-x86_64-app": {"url": "https://127.0.0.1/a.tar.gz", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://127.0.0.1/w.zip", "signature": "c2ln"}}})");
  auto update = Updater(Options()).Check();
  ASSERT_FALSE(update.has_value());
  // The keys are tried from the most specific to the more general: first with the package kind,
  // then with only system and architecture.
  EXPECT_EQ(update.error(),
            "None of the fallback platforms `[\"linux-x86_64-tarball\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");
}

TEST_F(UpdaterIntegrationTest, FailingEndpointsAreLoggedAndTheNextOneIsTried) {
  server_->Serve("/broken.json", 503, "maintenance");
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  UpdaterOptions options = Options();
  // The placeholders are filled from the platform, giving "/linux-x86_64.json". Nothing is served
  // there, so the second endpoint fails as well and the third has to supply the manifest.
  options.endpoints = {server_->Url("/broken.json"), server_->Url("/{{target}}-{{arch}}.json"),
                       server_->Url("/latest.json")};
  auto update = Updater(options).Check();
  ASSERT_TRUE(update.has_value()) << update.error();
  EXPECT_TRUE(update->has_value());
  // One request per endpoint, in the configured order; a failing one is not asked again.
  ASSERT_EQ(server_->requests().size(), 3u);
  EXPECT_EQ(server_->requests()[1].path, "/linux-x86_64.json");
  EXPECT_THAT(log_, ElementsAre(HasSubstr("did not respond with a successful status code"),
                                HasSubstr("did not respond with a successful status code")));

  // Removes the working endpoint. With only failing statuses left, the caller gets the general
  // message, while the details go to the log.
  options.endpoints.pop_back();
  auto none = Updater(options).Check();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterIntegrationTest, BrokenManifestFailsWithTheReasonUnlessAnotherEndpointHasOne) {
  server_->Serve("/broken.json", 200, "<html>oops</html>");
  UpdaterOptions options = Options();
  options.endpoints = {server_->Url("/broken.json")};
  auto update = Updater(options).Check();
  ASSERT_FALSE(update.has_value());
  // Only the beginning is compared, because the rest of the message describes the parse error
  // itself.
  EXPECT_THAT(update.error(), ::testing::StartsWith("failed to deserialize update response: "));

  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  // The broken endpoint stays first, so success here shows that an unreadable manifest does not
  // end the search.
  options.endpoints.push_back(server_->Url("/latest.json"));
  auto fallback = Updater(options).Check();
  ASSERT_TRUE(fallback.has_value()) << fallback.error();
  EXPECT_TRUE(fallback->has_value());
}

TEST_F(UpdaterIntegrationTest, InsecureEndpointIsRefusedBeforeAnyRequest) {
  UpdaterOptions options = Options();
  options.endpoints = {fmt::format("http://127.0.0.1:{}/latest.json", 1)};
  auto update = Updater(options).Check();
  ASSERT_FALSE(update.has_value());
  // The message is about the protocol and not about a failed connection, which shows that the URL
  // was judged before it was used.
  EXPECT_EQ(update.error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST_F(UpdaterIntegrationTest, ServerOutsideTheTrustedAuthoritiesIsNotBelieved) {
  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  UpdaterOptions options = Options();
  options.ca_file.clear();  // the system store does not know the test authority
  const Updater updater(options);
  auto update = updater.Check();
  ASSERT_FALSE(update.has_value());
  EXPECT_THAT(update.error(), HasSubstr("certificate"));
  // With one endpoint configured, its certificate failure is logged once, besides being returned.
  ASSERT_EQ(log_.size(), 1u);

  // The package download is held to the same rule.
  auto trusted = Updater(Options()).Check();
  // This update comes from an updater that does trust the test authority. It is then handed to the
  // one that does not, so the download is tested apart from the check.
  ASSERT_TRUE(trusted.has_value() && trusted->has_value());
  auto installed = updater.DownloadAndInstall(**trusted, nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error(), HasSubstr("certificate"));
  ExpectInstallationUnchanged();
}

TEST_F(UpdaterIntegrationTest, PackageDownloadFailuresAreReported) {
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {server_->Url("/download/missing.tar.gz"), "Download request failed with status: 404"},
      {"http://127.0.0.1:1/calamo.tar.gz", "must use https"},
      {"file:///etc/passwd", "must use https"},
  };
  for (const auto& c : cases) {
    // Built by hand instead of through Check(), so the test decides the URL. The signature is not
    // reached, since each case fails while fetching.
    const Update update{.version = "1.90.0",
                        .current_version = "1.88.2",
                        .body = "",
                        .download_url = c.url,
                        .signature = "c2ln"};
    std::vector<DownloadEvent> events;
    auto installed = Updater(Options()).DownloadAndInstall(
        update, [&](const DownloadEvent& event) { events.push_back(event); });
    ASSERT_FALSE(installed.has_value()) << c.url;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.url;
    // Even the 404 answer sends no start event: a listener hears nothing unless a download really
    // begins.
    EXPECT_TRUE(events.empty()) << c.url;
    ExpectInstallationUnchanged();
  }
}

// The host commands on top: check, then download_and_install with progress on the page's channel,
// answered from the service's own threads; afterwards a restart starts the installed program.
TEST_F(UpdaterIntegrationTest, HostCommandsCheckThenInstallWithProgressOnTheChannel) {
  host::EventBus events;
  host::RestartTarget restart_target;
  host::CommandRouter router;
  auto service = host::MakeUpdaterService(Options(), events, restart_target);
  service->RegisterCommands(router);
  // Guards `seen`, which is filled from the service's threads and read by the test's thread.
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  events.Subscribe([&](const std::string& event, const nlohmann::json& payload) {
    std::lock_guard lock(mutex);
    seen.emplace_back(event, payload);
  });
  // Turns the asynchronous command into a blocking call. The callback refers to the local promise,
  // so waiting on the future also keeps the promise alive until the answer is there. A command
  // that never answers would hang the test.
  const auto call = [&](std::string_view command, const nlohmann::json& args) {
    std::promise<host::Result<nlohmann::json>> answer;
    auto future = answer.get_future();
    router.Invoke(command, args, [&](host::Result<nlohmann::json> result) {
      answer.set_value(std::move(result));
    });
    return future.get();
  };

  server_->Serve("/latest.json", 204);
  // "No update" reaches the page as JSON null, not as an error.
  EXPECT_EQ(call("updater.check", {}), nlohmann::json(nullptr));
  EXPECT_EQ(call("updater.download_and_install", {{"channel", "updater://progress/1"}}).error(),
            "there is no update to install; check for updates first");

  server_->Serve("/latest.json", 200, Release("1.90.0", keys_.secret_key_file));
  auto found = call("updater.check", {});
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ((*found)["version"], "1.90.0");
  EXPECT_EQ((*found)["currentVersion"], "1.88.2");
  // A rejected channel name must not use up the update that was found: the next call installs it
  // without another check.
  EXPECT_EQ(call("updater.download_and_install", {{"channel", "bad channel<>"}}).error(),
            "the progress channel must be a valid event name");

  auto installed = call("updater.download_and_install", {{"channel", "updater://progress/2"}});
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(ReadFile(install_dir_ / "share/readme.txt"), "readme of 1.90.0");
  // The install records which program a restart has to start.
  EXPECT_EQ(restart_target.Get(), install_dir_ / "calamo-desktop");

  // Held until the end of the test, also during the last command. That command must be refused
  // without publishing an event, because the subscriber would wait for this mutex.
  std::lock_guard lock(mutex);
  ASSERT_GE(seen.size(), 3u);
  for (const auto& [event, payload] : seen) EXPECT_EQ(event, "updater://progress/2");
  EXPECT_EQ(seen.front().second,
            (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
  EXPECT_EQ(seen.back().second, (nlohmann::json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Adds up the events between the first and the last, as the direct test above does, here from
  // the JSON form that the page receives.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second["event"], "Progress");
    received += seen[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package_.size());
  // The installed update is used up.
  EXPECT_FALSE(call("updater.download_and_install", {}).has_value());
}

}  // namespace
}  // namespace calamo::updater
