/*
 * A detached watchdog thread ends the process when teardown outlasts its limit. Stage and status
 * are atomics because the ending thread writes them while the watchdog reads them.
 */
#include "core/shutdown_deadline.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace calamo::host {
namespace {

std::atomic<bool> armed{false};
std::atomic<const char*> current_stage{"closing the window"};
std::atomic<int> exit_status{0};

}  // namespace

void ArmShutdownDeadline(std::chrono::milliseconds limit) {
  if (armed.exchange(true)) return;
  // Detached: a process that ends in time takes the thread with it.
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::fprintf(stderr, "calamo-desktop: ending took longer than %lld ms (still %s); ending now\n",
                 static_cast<long long>(limit.count()), current_stage.load());
    // _exit does not flush stdio buffers or run destructors, so output still buffered is written
    // here.
    std::fflush(nullptr);
    _exit(exit_status.load());
  }).detach();
}

void ShutdownStage(const char* stage, int status) {
  current_stage.store(stage);
  exit_status.store(status);
}

}  // namespace calamo::host
