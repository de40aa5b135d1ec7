/*
 * Keeps a locked list of sinks and delivers each emitted event to those subscribed at that moment,
 * in subscription order. Ids come from a counter and are not reused after Unsubscribe.
 */
#include "core/event_bus.h"

#include <algorithm>
#include <memory>

namespace calamo::host {

uint64_t EventBus::Subscribe(Sink sink) {
  MutexLock lock(mutex_);
  const uint64_t id = next_id_++;
  subscriptions_.push_back({id, std::make_shared<Sink>(std::move(sink))});
  return id;
}

void EventBus::Unsubscribe(uint64_t id) {
  MutexLock lock(mutex_);
  std::erase_if(subscriptions_, [id](const Subscription& s) { return s.id == id; });
}

void EventBus::Emit(const std::string& event, const nlohmann::json& payload) {
  // Sharing ownership of the sinks lets them run without the lock, so a sink may subscribe or
  // unsubscribe. One removed during the emit can still receive this event.
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    MutexLock lock(mutex_);
    for (const auto& s : subscriptions_) sinks.push_back(s.sink);
  }
  for (const auto& sink : sinks) {
    try {
      (*sink)(event, payload);
    } catch (...) {
      // Sending an event is best effort.
    }
  }
}

bool IsValidEventName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_' || c == '.';
  });
}

}  // namespace calamo::host
