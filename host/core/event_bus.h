// Named host events with JSON payloads. Producers (menu, deep links, updater, the page itself)
// emit; sinks (the platform layer's page broadcaster, tests) receive every event.
//
// Threads: Emit, Subscribe and Unsubscribe may be called from any thread. Sinks run on the
// emitting thread, outside the bus's lock, so a sink must hop to its own thread if it needs one
// (the GTK broadcaster does). An event emitted while nobody is subscribed is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calamo/base/thread_annotations.h"
#include "core/host_contract.h"  // events::k..., generated from host/contract/host_interface.json

namespace calamo::host {

class EventBus {
 public:
  using Sink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  // Returns an id for Unsubscribe.
  uint64_t Subscribe(Sink sink) CALAMO_EXCLUDES(mutex_);
  void Unsubscribe(uint64_t id) CALAMO_EXCLUDES(mutex_);

  // Delivers to every sink; exceptions thrown by a sink are swallowed, because a failed delivery
  // must never take the host down.
  void Emit(const std::string& event, const nlohmann::json& payload) CALAMO_EXCLUDES(mutex_);

 private:
  struct Subscription {
    uint64_t id;
    std::shared_ptr<Sink> sink;
  };
  Mutex mutex_;
  uint64_t next_id_ CALAMO_GUARDED_BY(mutex_) = 1;
  std::vector<Subscription> subscriptions_ CALAMO_GUARDED_BY(mutex_);
};

// True for a name the page may use with listen/emit: non-empty, at most 256 characters of
// letters, digits, '-', '/', ':', '_' and '.'.
bool IsValidEventName(std::string_view name);

}  // namespace calamo::host
