// What the parts of the auth API share: its options (database, keys, settings, mailer, clock)
// and the time in the forms the tables and tokens use.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <string>

#include "auth/auth_service.h"

namespace calamo::backend::auth {

struct AuthContext {
  explicit AuthContext(AuthOptions options) : o(std::move(options)) {
    if (!o.clock) o.clock = [] { return std::chrono::system_clock::now(); };
  }

  int64_t NowSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(o.clock().time_since_epoch()).count();
  }

  // "2026-01-02T03:04:05.678Z", as the tables keep times.
  std::string NowIso() const { return IsoAt(o.clock()); }

  // A time in the same form; these texts sort as the times do.
  static std::string IsoAt(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03d}Z", buf, static_cast<int>(ms.count() % 1000));
  }

  db::Database& db() const { return *o.db; }

  AuthOptions o;
};

}  // namespace calamo::backend::auth
