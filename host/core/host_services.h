// The host's services and the commands every platform shares.
//
// Services register their commands with the router in the order the start-up sequence adds them:
// process control, updater, deep links.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/deep_link.h"
#include "core/event_bus.h"

namespace calamo::host {

class HostService {
 public:
  virtual ~HostService() = default;
  virtual std::string_view name() const = 0;
  virtual void RegisterCommands(CommandRouter& router) = 0;
};

// What the platform does when the page asks to end or restart the program. Both only ask the
// event loop to stop; the start-up sequence does the rest once the window is gone.
struct ProcessControlHooks {
  std::function<void(int exit_code)> exit;
  std::function<void()> restart;
  // The page has saved what was pending after a "flush-pending-saves" event; the closing window
  // may go. Optional.
  std::function<void()> flushed;
};

// process.exit {code?: integer 0..255}, process.restart and process.flushed.
std::unique_ptr<HostService> MakeProcessControlService(ProcessControlHooks hooks);
// updater.*: see core/updater_service.h.
// deep_link.get_current: the links that waited for the page (those the program started with,
// and those handed over before the page listened), each answered once; null when none waits.
// The call tells the inbox that the page listens for new links now.
std::unique_ptr<HostService> MakeDeepLinkService(DeepLinkInbox& inbox);

// Folders that path.resolve_directory knows by name.
struct BaseDirectories {
  std::filesystem::path home;
  std::filesystem::path data;    // $XDG_DATA_HOME
  std::filesystem::path config;  // $XDG_CONFIG_HOME
  std::filesystem::path cache;   // $XDG_CACHE_HOME
  std::filesystem::path temp;
  std::filesystem::path app_data;  // the program's data folder
  // The current directory, for path.resolve of relative paths.
  std::filesystem::path current;
};
BaseDirectories BaseDirectoriesFromEnvironment(const std::filesystem::path& app_data);

// app.*, event.* and path.*: everything that needs no window. `shell_version` names the web
// engine the platform layer runs on; `app_version` is the program's own (app.version).
void RegisterCoreCommands(CommandRouter& router, EventBus& events, BaseDirectories dirs,
                          std::string shell_version,
                          std::string app_version = std::string(kHostConfig.version));

}  // namespace calamo::host
