// The start-up sequence, free of any toolkit: services in order (process control, updater, deep
// links), the set-up step, the context built on a thread with an 8 MiB stack, then the platform's
// window and event loop until the window closes or the page asks for exit or restart.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/asset_table.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/deep_link.h"
#include "core/event_bus.h"
#include "core/host_services.h"
#include "core/menu.h"
#include "core/result.h"

namespace calamo::host {

class LibraryMenu;

// Everything the window is built from. Immutable once built.
struct Context {
  const HostConfig* config = nullptr;
  AssetTable assets;
  bool dev_server = false;  // load the interface from the development server
  bool automation = false;  // started by WebKitWebDriver: allow automation
  std::filesystem::path data_dir;
};

// Where the in-process backend listens, or why it does not.
struct BackendAddress {
  std::string url;
  std::string publishable_key;
  std::string error;  // empty when the backend runs
};

// The pieces the start-up sequence assembles and the platform layer uses while running.
// Threads: built on the main thread before the loop starts; the exit and restart requests are
// atomics so any thread may make them.
class HostRuntime {
 public:
  void AddService(std::unique_ptr<HostService> service);
  const std::vector<std::unique_ptr<HostService>>& services() const { return services_; }

  // The one routine run after the main window is built; an error is fatal.
  void SetSetup(std::function<Result<void>()> setup) { setup_ = std::move(setup); }
  Result<void> RunSetup() const { return setup_ ? setup_() : Result<void>{}; }

  CommandRouter& router() { return router_; }
  EventBus& events() { return events_; }
  // Links on their way to the page; sent as "deep-link://new-url" events once it listens.
  DeepLinkInbox& deep_links() { return deep_links_; }

  // The work behind the menu's library items (core/library_menu.h); none in tests.
  void SetLibrary(LibraryMenu* library) { library_ = library; }
  LibraryMenu* library() const { return library_; }

  void RequestExit(int code) {
    exit_code_ = code;
    exit_requested_ = true;
  }
  void RequestRestart() { restart_requested_ = true; }
  bool exit_requested() const { return exit_requested_; }
  bool restart_requested() const { return restart_requested_; }
  int exit_code() const { return exit_code_; }

 private:
  std::vector<std::unique_ptr<HostService>> services_;
  std::function<Result<void>()> setup_;
  CommandRouter router_;
  EventBus events_;
  DeepLinkInbox deep_links_{[this](const std::vector<std::string>& links) {
    events_.Emit(std::string(events::kDeepLinkNewUrl), links);
  }};
  LibraryMenu* library_ = nullptr;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> restart_requested_{false};
};

// The platform layer (GTK here; AppKit could sit beside it).
class Platform {
 public:
  virtual ~Platform() = default;
  // Names the web engine, for app.shell_version.
  virtual std::string ShellVersion() const = 0;
  // The program runs once per user session. Called first, before anything starts: when another
  // run of the program is already there, hands it `deep_links` (or, with none, asks it to show its
  // window) and answers true, and this run then ends. Answers false for the first run.
  virtual bool HandOffToRunningInstance(const std::vector<std::string>& deep_links) = 0;
  // Installs the application menu; the set-up step calls it once, from inside Run. Clicks on the
  // program's own items go to HandleMenuEvent with the runtime's event bus.
  [[nodiscard]] virtual Result<void> InstallMenu(const MenuModel& menu) = 0;
  // Builds the main window from `context`, runs the set-up step and the event loop. `backend`
  // blocks until the backend's start finished; the platform calls it once, from a thread of its
  // choice, and builds the window and starts the page load meanwhile.
  // Returns when the loop ends (window closed, exit or restart requested) with the exit status.
  virtual int Run(const Context& context, HostRuntime& runtime,
                  const std::function<BackendAddress()>& backend) = 0;
  // Asks the running loop to end. Any thread.
  virtual void Quit() = 0;
  // The page answered a "flush-pending-saves" event: what the author typed is saved, so a
  // window waiting to close may close now. Any thread.
  virtual void FlushFinished() {}
};

// What the command line asks for. Everything that is not an option of ours is a possible deep
// link (kept when it is one, see core/deep_link.h); other "--" words are ignored.
struct CommandLine {
  bool help = false;     // --help, -h: print the usage and end, without a display
  bool version = false;  // --version: print the version and end
  // --automation: this run may be driven by WebKitWebDriver. Automation needs both this and the
  // driver's WEBKIT_INSPECTOR_SERVER; the variable alone never turns it on.
  bool automation = false;
  // --backup FILE [--include-keys]: write the library into FILE and end, without a display.
  std::string backup_file;
  bool include_keys = false;
  // --restore FILE [--yes]: replace the library by FILE's (after a confirmation on the terminal
  // unless --yes) and end.
  std::string restore_file;
  bool yes = false;
  // An option that needs a value came without one.
  std::string missing_value;
  std::vector<std::string> deep_links;
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);  // without the program name

// The text --help prints.
std::string UsageText(std::string_view version);

// True when this run may be driven by WebKitWebDriver: it asked for it on the command line and the
// driver's inspector server address is set.
bool AutomationAllowed(const CommandLine& command_line, const char* inspector_server);

// The context for this run. Fails when the asset table has no entry page and the development
// server is not in use.
Result<Context> BuildContext(AssetTable assets, bool dev_server, bool automation,
                             std::filesystem::path data_dir);

inline constexpr size_t kContextStackBytes = 8u << 20;

// The exit status of a start-up that cannot go on (no context thread, no context, no window).
inline constexpr int kFatalExitStatus = 101;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to finish. Fails
// only when the thread cannot be created.
Result<void> RunOnThreadWithStack(size_t stack_bytes, const std::function<void()>& work);

// Builds the context on an 8 MiB thread. A thread that cannot be created is fatal ("unable to
// create thread with 8MiB stack"); a failed build writes its line to standard error. Both exit
// with status 101.
Context BuildContextOrExit(const std::function<Result<Context>()>& build);

// What tells one build of the program from another: the version it reports and where its updates
// come from. The shipped program keeps the defaults (the compiled-in version, release key,
// manifest address and certificate authorities); a test build passes its own.
struct ReleaseIdentity {
  std::string_view version = kHostConfig.version;
  // Empty: the updater's compiled-in value.
  std::string_view updater_public_key;
  std::string_view updater_endpoint;
  std::string_view updater_ca_file;
  // Test builds only: CALAMO_UPDATER_ENDPOINT and CALAMO_UPDATER_CA_FILE, when set, replace the
  // manifest address and the extra authorities, so a test can point the program at a release
  // server of its own. Packages must still carry the release key's signature.
  bool updater_settings_from_environment = false;
};

// The whole program: runs the sequence on `platform` and returns the exit status. The arguments
// carry only the deep links the system opens the program with; `argv` is also used to start the
// same program again after a restart request.
int RunDesktop(Platform& platform, int argc, char** argv, const ReleaseIdentity& release = {});

}  // namespace calamo::host
