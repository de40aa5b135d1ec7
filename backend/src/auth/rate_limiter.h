// A fixed-window counter per key (e.g. client address and e-mail address), kept in memory.
//
// Threads: safe to call from many threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace calamo::backend::auth {

class RateLimiter {
 public:
  RateLimiter(int limit, int64_t window_seconds) : limit_(limit), window_(window_seconds) {}

  // Counts one attempt for key at time now (seconds); false when the key is over its limit.
  bool Allow(const std::string& key, int64_t now);

 private:
  struct Window {
    int64_t start = 0;
    int count = 0;
  };
  const int limit_;
  const int64_t window_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;  // guarded by mutex_
};

}  // namespace calamo::backend::auth
