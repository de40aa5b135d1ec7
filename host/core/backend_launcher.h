// Runs the data service in-process on a free loopback port.
//
// Threads: the constructor starts the service on its own thread and returns at once; Wait() and
// Stop() are for the thread that made the launcher.
#pragma once

#include <filesystem>
#include <future>
#include <memory>

#include "core/startup.h"

namespace calamo::backend {
class Service;
}

namespace calamo::host {

// The user's data folder ($XDG_DATA_HOME/calamo-desktop), created owner-only if missing.
std::filesystem::path DefaultAppDataDir();

class BackendLauncher {
 public:
  explicit BackendLauncher(std::filesystem::path data_dir);
  ~BackendLauncher();
  BackendLauncher(const BackendLauncher&) = delete;
  BackendLauncher& operator=(const BackendLauncher&) = delete;

  // Blocks until the start finished. A failed start is logged once to standard error.
  BackendAddress Wait();
  // Stops the service if it runs; waits for a start still under way. Idempotent.
  void Stop();

 private:
  std::future<void> started_;
  std::unique_ptr<backend::Service> service_;
  BackendAddress address_;
  bool waited_ = false;
};

}  // namespace calamo::host
