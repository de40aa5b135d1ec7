// The program's start-up sequence with the in-process backend; see core/startup.h.
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/asset_table_data.h"
#include "core/backend_launcher.h"
#include "core/deep_link.h"
#include "core/library_backup.h"
#include "core/library_menu.h"
#include "core/menu.h"
#include "core/outbox.h"
#include "core/shutdown_deadline.h"
#include "core/startup.h"
#include "core/updater_service.h"
#include "updater/updater.h"

namespace calamo::host {

AssetTable AssetTable::Embedded() { return AssetTable(kEmbeddedAssets); }

namespace {

bool EnvIs(const char* name, std::string_view value) {
  const char* set = std::getenv(name);
  return set && value == set;
}

// Waits (bounded) for the web engine's helper processes to end and reaps every ended child. A
// helper still running could be writing the web view's storage files that the next run opens,
// and a child that ended but was not reaped would stay a zombie under the new program image.
void ReapChildProcesses(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const pid_t self = ::getpid();
  for (;;) {
    bool waiting = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      std::ifstream stat_file(entry.path() / "stat");
      std::string stat;
      std::getline(stat_file, stat);
      // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so split at the last
      // ')'.
      const auto open = stat.find('(');
      const auto close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
        continue;
      }
      const std::string comm = stat.substr(open + 1, close - open - 1);
      const char state = stat[close + 2];
      const pid_t parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
      if (parent != self) continue;
      const pid_t child = static_cast<pid_t>(std::stol(name));
      if (state == 'Z') {
        ::waitpid(child, nullptr, WNOHANG);
      } else if (comm.starts_with("WebKit") || comm == "bwrap" || comm == "xdg-dbus-proxy") {
        waiting = true;
      }
    }
    if (!waiting || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Starts this same program again as a new process; this one then ends. A new process rather
// than exec() in place, so that this run's helper processes end with it and are reaped by the
// system instead of lingering under the new program.
bool RelaunchSelf(char** argv, const std::filesystem::path& program) {
  ReapChildProcesses(std::chrono::seconds(3));
  std::fflush(nullptr);
  // Nothing of this run may leak into the next: every descriptor beyond the standard three closes.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  pid_t child = 0;
  // After an update the running file is the replaced one; the new version is started instead.
  const std::string file = program.empty() ? std::string("/proc/self/exe") : program.string();
  const int status = ::posix_spawn(&child, file.c_str(), nullptr, nullptr, argv, environ);
  if (status != 0) {
    std::fprintf(stderr, "calamo-desktop: restart failed: %s\n", std::strerror(status));
    return false;
  }
  return true;
}

// The updater's settings for this build, in the folder the program runs from.
updater::UpdaterOptions UpdaterOptionsFor(const ReleaseIdentity& release,
                                          std::filesystem::path install_dir,
                                          std::string program_name) {
  updater::UpdaterOptions options = updater::DefaultUpdaterOptions(
      std::string(release.version), std::move(install_dir), std::move(program_name));
  if (!release.updater_public_key.empty()) {
    options.public_key = std::string(release.updater_public_key);
  }
  if (!release.updater_endpoint.empty()) {
    options.endpoints = {std::string(release.updater_endpoint)};
  }
  if (!release.updater_ca_file.empty()) options.ca_file = release.updater_ca_file;
  if (release.updater_settings_from_environment) {
    if (const char* endpoint = std::getenv("CALAMO_UPDATER_ENDPOINT"); endpoint && *endpoint) {
      options.endpoints = {endpoint};
    }
    if (const char* ca_file = std::getenv("CALAMO_UPDATER_CA_FILE"); ca_file && *ca_file) {
      options.ca_file = ca_file;
    }
  }
  return options;
}

int BackUpCommand(const CommandLine& line, std::string_view version) {
  const auto data_dir = DefaultAppDataDir();
  const auto start = std::chrono::steady_clock::now();
  auto done =
      BackUpLibrary(data_dir, line.backup_file,
                    BackupOptions{.program_version = version, .include_keys = line.include_keys});
  if (!done) {
    std::fprintf(stderr, "calamo-desktop: %s\n", done.error().c_str());
    return 1;
  }
  const auto took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::printf("calamo-desktop: the library in %s is backed up in %s (%.0f ms)\n", data_dir.c_str(),
              line.backup_file.c_str(), took.count());
  return 0;
}

int RestoreCommand(const CommandLine& line, std::string_view version) {
  const auto data_dir = DefaultAppDataDir();
  if (!line.yes) {
    if (!::isatty(STDIN_FILENO)) {
      std::fprintf(stderr,
                   "calamo-desktop: restoring replaces the library in %s; add --yes to "
                   "confirm. Nothing was changed.\n",
                   data_dir.c_str());
      return 1;
    }
    std::printf(
        "Replace the library in %s by the one in %s?\nThe current library is kept beside it. "
        "[y/N] ",
        data_dir.c_str(), line.restore_file.c_str());
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes") {
      std::printf("Nothing was changed.\n");
      return 1;
    }
  }
  auto done = RestoreLibrary(data_dir, line.restore_file, version);
  if (!done) {
    std::fprintf(stderr, "calamo-desktop: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("calamo-desktop: the library in %s is restored from %s", data_dir.c_str(),
              line.restore_file.c_str());
  if (!done->replaced.empty()) std::printf("; the replaced one is in %s", done->replaced.c_str());
  std::printf("\n");
  return 0;
}

// Puts a restore chosen in the last run in place of the library, with `lock` held and before the
// backend opens it; afterwards holds the restored library's lock instead.
void PutRestoreInPlace(const std::filesystem::path& data_dir, Result<LibraryLock>& lock) {
  if (!lock || !lock->held()) {
    std::fprintf(stderr,
                 "calamo-desktop: the restored library waits in %s: another run of Calamo still "
                 "uses the library\n",
                 PendingRestoreFolder(data_dir).c_str());
    return;
  }
  auto applied = ApplyPendingRestore(data_dir, *lock);
  if (!applied) {
    std::fprintf(stderr, "calamo-desktop: the library could not be restored: %s\n",
                 applied.error().c_str());
    return;
  }
  if (applied->has_value() && !(*applied)->replaced.empty()) {
    std::printf("calamo-desktop: the library is restored; the replaced one is in %s\n",
                (*applied)->replaced.c_str());
  }
  // The held lock's file went with the replaced library.
  lock = LockLibrary(data_dir);
}

// The day's automatic backup, a minute after the start so that it does not slow the window down
// (a short run makes none); stopped between its steps when the program ends, so that the end is
// never held up.
class DailyBackup {
 public:
  DailyBackup(std::filesystem::path data_dir, std::string_view version) {
    if (!AutomaticBackupsEnabled(data_dir)) return;
    done_ =
        std::async(std::launch::async, [this, dir = std::move(data_dir), v = std::string(version)] {
          for (int i = 0; i < 600 && !stop_.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (stop_.load()) return;
          auto written = RunDailyBackup(dir, v, std::chrono::system_clock::now(), 7, &stop_);
          if (!written && !stop_.load()) {
            std::fprintf(stderr, "calamo-desktop: the daily backup failed: %s\n",
                         written.error().c_str());
          }
        });
  }
  ~DailyBackup() {
    stop_.store(true);
    if (done_.valid()) done_.wait();
  }

 private:
  std::atomic<bool> stop_{false};
  std::future<void> done_;
};

}  // namespace

int RunDesktop(Platform& platform, int argc, char** argv, const ReleaseIdentity& release) {
  const CommandLine command_line =
      ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  // Both answer without a display.
  if (command_line.help) {
    std::fputs(UsageText(release.version).c_str(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::printf("calamo-desktop %.*s\n", static_cast<int>(release.version.size()),
                release.version.data());
    return 0;
  }
  if (!command_line.missing_value.empty()) {
    std::fprintf(stderr, "calamo-desktop: %s needs a file name\n",
                 command_line.missing_value.c_str());
    return 2;
  }
  if (!command_line.backup_file.empty()) return BackUpCommand(command_line, release.version);
  if (!command_line.restore_file.empty()) return RestoreCommand(command_line, release.version);
  const std::vector<std::string>& deep_links = command_line.deep_links;
  // A second launch (the system opening a calamo: link while the program runs) only hands the
  // links over; it starts no backend and opens no window.
  if (platform.HandOffToRunningInstance(deep_links)) return 0;

  const bool dev_server = EnvIs(std::string(kDevServerSwitch).c_str(), "1");
  // WebKitWebDriver starts the program with this variable set; the run must also ask for it.
  const bool automation = AutomationAllowed(command_line, std::getenv("WEBKIT_INSPECTOR_SERVER"));
  const std::filesystem::path data_dir = DefaultAppDataDir();
  // Held while the program runs, so that a restore from the command line waits for it to end.
  // A restore chosen from the menu waits beside the library for this start, which puts it in
  // place before anything opens the library; the run that chose it may still be ending.
  const bool restore_waits = std::filesystem::is_directory(PendingRestoreFolder(data_dir));
  auto library_lock = LockLibrary(
      data_dir, restore_waits ? std::chrono::milliseconds(15'000) : std::chrono::milliseconds(0));
  if (restore_waits) PutRestoreInPlace(data_dir, library_lock);
  const DailyBackup daily_backup(data_dir, release.version);
  LibraryMenu library_menu(data_dir, std::string(release.version));

  // The backend starts first, on its own thread, so that its start overlaps with building the
  // window; the page needs its address only when it loads.
  BackendLauncher backend(data_dir);

  // 1-2. The builder and its services, in order. The updater replaces the folder the program
  // runs from, so it learns that folder now, before any update moves files.
  RestartTarget restart_target;
  const auto running = updater::RunningProgram();
  updater::UpdaterOptions updater_options = UpdaterOptionsFor(
      release, running ? running->parent_path() : std::filesystem::path(),
      running ? running->filename().string() : std::string(kHostConfig.package_name));
  HostRuntime runtime;
  runtime.SetLibrary(&library_menu);
  runtime.AddService(MakeProcessControlService({
      .exit =
          [&](int code) {
            runtime.RequestExit(code);
            platform.Quit();
          },
      .restart =
          [&] {
            runtime.RequestRestart();
            platform.Quit();
          },
      .flushed = [&] { platform.FlushFinished(); },
  }));
  runtime.AddService(
      MakeUpdaterService(std::move(updater_options), runtime.events(), restart_target));
  runtime.deep_links().Receive(deep_links);
  runtime.AddService(MakeDeepLinkService(runtime.deep_links()));
  RegisterCoreCommands(runtime.router(), runtime.events(), BaseDirectoriesFromEnvironment(data_dir),
                       platform.ShellVersion(), std::string(release.version));
  RegisterOutboxCommands(runtime.router(), data_dir);

  // 3. The set-up step: the application menu, and nothing else.
  runtime.SetSetup([&platform, &release]() -> Result<void> {
    return platform.InstallMenu(ApplicationMenu(release.version));
  });

  // 4. The context, on a thread with a large stack.
  const Context context = BuildContextOrExit(
      [&] { return BuildContext(AssetTable::Embedded(), dev_server, automation, data_dir); });

  // 5-6. The window and the event loop.
  int status = platform.Run(context, runtime, [&] { return backend.Wait(); });
  if (runtime.exit_requested()) status = runtime.exit_code();
  ShutdownStage("stopping the data service", status);
  backend.Stop();
  ShutdownStage("ending", status);
  if (runtime.restart_requested()) return RelaunchSelf(argv, restart_target.Get()) ? 0 : 1;
  return status;
}

}  // namespace calamo::host
