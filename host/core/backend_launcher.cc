/*
 * Starts the data service on a background task and hands its address, or the error text, to the
 * owner. The task fills service_ and address_ without a lock. Wait() and Stop() therefore read
 * them only after started_.get() has returned.
 */
#include "core/backend_launcher.h"

#include <calamo/backend/service.h>

#include <cstdio>
#include <system_error>

namespace calamo::host {

std::filesystem::path DefaultAppDataDir() {
  const auto dir = backend::DefaultDataDir();
  std::error_code ec;
  // A folder that already exists keeps its permissions. Failures only set ec, so the path is
  // returned even if creation failed.
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  return dir;
}

BackendLauncher::BackendLauncher(std::filesystem::path data_dir) {
  // Assigned in the body, once all members are constructed, because the task writes to them
  // through this.
  started_ = std::async(std::launch::async, [this, dir = std::move(data_dir)] {
    backend::ServiceOptions options;
    options.data_dir = dir;
    options.listen_host = "127.0.0.1";
    // Port 0 lets the system choose, so the address must be read back after the start.
    options.listen_port = 0;
    options.desktop = true;
    try {
      auto service = backend::Service::Start(options);
      if (service) {
        service_ = std::move(*service);
        address_.url = service_->url();
        address_.publishable_key = service_->publishable_key();
      } else {
        address_.error = service.error();
      }
    } catch (const std::exception& error) {
      address_.error = error.what();
    }
  });
}

BackendLauncher::~BackendLauncher() { Stop(); }

BackendAddress BackendLauncher::Wait() {
  // get() leaves the future invalid, so a later Wait() or Stop() skips it.
  if (started_.valid()) started_.get();
  if (!waited_ && !address_.error.empty()) {
    std::fprintf(stderr, "calamo-desktop: the local data service did not start: %s\n",
                 address_.error.c_str());
  }
  waited_ = true;
  return address_;
}

void BackendLauncher::Stop() {
  if (started_.valid()) started_.get();
  if (service_) {
    service_->Stop();
    service_.reset();
  }
}

}  // namespace calamo::host
