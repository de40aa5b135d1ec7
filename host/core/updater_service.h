// The updater service's host commands, on the self-updater of host/updater:
//   updater.check                 -> the update record, or null when the running version is the
//                                    latest; remembers the update it found
//   updater.download              -> fetches the package of the update found by the last check
//   updater.install               -> verifies and installs the package fetched by download
//   updater.download_and_install {channel} -> both, with progress events named `channel`:
//       {"event":"Started","data":{"contentLength":N|null}}, one
//       {"event":"Progress","data":{"chunkLength":N}} per piece received, {"event":"Finished"}
//
// The network and disk work runs on threads of the service, never on the caller's; replies come
// from those threads. After an install the restart hook starts the new program.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/event_bus.h"
#include "core/host_services.h"
#include "updater/updater.h"

namespace calamo::host {

// Where a restart starts the program: the running file until an update is installed, then the
// installed one. Shared by the updater service and the restart of the start-up sequence.
class RestartTarget {
 public:
  void Set(std::filesystem::path program) CALAMO_EXCLUDES(mutex_);
  // Empty while no update has been installed.
  std::filesystem::path Get() const CALAMO_EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::filesystem::path program_ CALAMO_GUARDED_BY(mutex_);
};

// `events` and `restart_target` must outlive the service; the service joins its threads when it
// is destroyed.
std::unique_ptr<HostService> MakeUpdaterService(updater::UpdaterOptions options, EventBus& events,
                                                RestartTarget& restart_target);

// The progress event of one download step, as sent on the channel.
nlohmann::json DownloadProgressPayload(const updater::DownloadEvent& event);

}  // namespace calamo::host
