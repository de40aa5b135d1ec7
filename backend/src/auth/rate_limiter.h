// Fixed-window counters per key (e.g. an e-mail address or a client address), kept in the
// database: every instance of a hosted service on one database counts together, and a restart
// forgets nothing.
//
// Threads: safe to call from many threads; the database serialises the counting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::auth {

class RateLimiter {
 public:
  // Creates the counters' table when missing. `name` keeps this limiter's keys apart from those
  // of others on the same database; `limit` attempts are allowed per key and window.
  // db outlives the limiter.
  static Result<std::unique_ptr<RateLimiter>> Create(db::Database& db, std::string name, int limit,
                                                     int64_t window_seconds);

  // Counts one attempt for key at time now (seconds); false when the key is over its limit.
  // Refused attempts count too, so a caller who keeps trying stays refused until the window
  // ends. Fails only when the database does.
  Result<bool> Allow(std::string_view key, int64_t now);

  int64_t window_seconds() const { return window_; }

 private:
  RateLimiter(db::Database& db, std::string name, int limit, int64_t window_seconds)
      : db_(db), name_(std::move(name)), limit_(limit), window_(window_seconds) {}

  db::Database& db_;
  const std::string name_;
  const int limit_;
  const int64_t window_;
  std::atomic<uint32_t> calls_{0};
};

}  // namespace calamo::backend::auth
