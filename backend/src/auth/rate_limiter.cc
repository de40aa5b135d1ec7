#include "auth/rate_limiter.h"

#include <iterator>

namespace calamo::backend::auth {

bool RateLimiter::Allow(const std::string& key, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forget finished windows now and then so the map cannot grow without bound.
  if (windows_.size() > 10000) {
    for (auto it = windows_.begin(); it != windows_.end();) {
      it = now - it->second.start >= window_ ? windows_.erase(it) : std::next(it);
    }
  }
  Window& w = windows_[key];
  if (now - w.start >= window_) {
    w.start = now;
    w.count = 0;
  }
  if (w.count >= limit_) return false;
  ++w.count;
  return true;
}

}  // namespace calamo::backend::auth
