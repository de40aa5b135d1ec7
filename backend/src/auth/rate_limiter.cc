#include "auth/rate_limiter.h"

#include "auth/crypto.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::auth {
namespace {

// Finished windows are swept on every this many calls, so the table holds about one row per
// key active within a window.
constexpr uint32_t kSweepEvery = 256;

}  // namespace

Result<std::unique_ptr<RateLimiter>> RateLimiter::Create(db::Database& db, std::string name,
                                                         int limit, int64_t window_seconds) {
  CALAMO_TRY(schema::MigrateBuiltinDocument(db, "rate_limits"));
  return std::unique_ptr<RateLimiter>(new RateLimiter(db, std::move(name), limit, window_seconds));
}

Result<bool> RateLimiter::Allow(std::string_view key, int64_t now) {
  // Keys are e-mail and client addresses of any length: stored as a digest, bounded and not
  // in the clear.
  const std::string bucket = Sha256Hex(name_ + "\n" + std::string(key));
  const bool sweep = calls_.fetch_add(1, std::memory_order_relaxed) % kSweepEvery == 0;
  return db_.TransactValue<bool>(db::Access::kWrite, [&](db::Connection& c) -> Result<bool> {
    if (sweep) {
      const db::Value old[] = {now};
      CALAMO_TRY(c.Execute("DELETE FROM auth_rate_limits WHERE window_ends_at <= ?1", old));
    }
    // One statement counts and starts a new window when the last one ended, so instances
    // counting the same key at once never lose a hit.
    const db::Value p[] = {bucket, now + window_, now};
    auto rows = c.Query(
        "INSERT INTO auth_rate_limits (bucket, window_ends_at, hits) VALUES (?1, ?2, 1) "
        "ON CONFLICT (bucket) DO UPDATE SET "
        "hits = CASE WHEN auth_rate_limits.window_ends_at <= ?3 THEN 1 "
        "ELSE auth_rate_limits.hits + 1 END, "
        "window_ends_at = CASE WHEN auth_rate_limits.window_ends_at <= ?3 THEN ?2 "
        "ELSE auth_rate_limits.window_ends_at END "
        "RETURNING hits",
        p);
    if (!rows) return std::unexpected(rows.error());
    if (rows->rows.empty())
      return Fail(errors::auth::kUnexpectedFailure, "The rate limit was not counted");
    const auto* hits = std::get_if<int64_t>(&rows->rows[0][0]);
    return hits != nullptr && *hits <= limit_;
  });
}

}  // namespace calamo::backend::auth
