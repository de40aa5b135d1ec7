/*
 * Provides a remote procedure that records when a signed-in user was last active on a platform.
 * Registration makes it callable by name as a writing procedure; each call checks the caller, then
 * the arguments, and then writes one row per user and platform through the connection it is given.
 */
#include "desktop/platform_heartbeat.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "catalog/values.h"

namespace calamo::backend::desktop {
namespace {

using nlohmann::json;

// The error text in RecordHeartbeat lists the same keys, so the two change together.
constexpr std::array<std::string_view, 6> kPlatformKeys = {
    "desktop_macos", "desktop_windows", "desktop_linux", "ios", "android", "web"};
constexpr size_t kMaxVersionLength = 64;

Result<json> RecordHeartbeat(db::Connection& connection, const Caller& caller, const json& args) {
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to record platform activity.");
  }
  const auto platform = args.find("p_platform");
  // The order matters: get<std::string>() throws on a value that isn't a string, so the type is
  // checked first.
  if (platform == args.end() || !platform->is_string() ||
      std::find(kPlatformKeys.begin(), kPlatformKeys.end(), platform->get<std::string>()) ==
          kPlatformKeys.end()) {
    return Fail(errors::sqlstate::kInvalidParameter, "p_platform must be a platform key.",
                "One of desktop_macos, desktop_windows, desktop_linux, ios, android, web.");
  }
  db::Value version = db::Null{};
  // A missing version and an explicit null are treated alike. Both store NULL, which also replaces
  // a version saved by an earlier heartbeat.
  if (const auto it = args.find("p_app_version"); it != args.end() && !it->is_null()) {
    if (!it->is_string() || it->get<std::string>().size() > kMaxVersionLength) {
      return Fail(errors::sqlstate::kInvalidParameter,
                  "p_app_version must be a text of at most 64 characters.");
    }
    version = it->get<std::string>();
  }
  const db::Dialect dialect = connection.dialect();
  const auto p = [dialect](int n) { return db::Placeholder(dialect, n); };
  // One statement for both engines: the row of (user, platform) is made or brought up to date.
  const std::string sql = fmt::format(
      "INSERT INTO user_platform_activity (user_id, platform, app_version, last_active_at) "
      "VALUES ({}, {}, {}, {}) ON CONFLICT (user_id, platform) DO UPDATE SET "
      "app_version = excluded.app_version, last_active_at = excluded.last_active_at",
      p(1), p(2), p(3), p(4));
  // The order must match p(1) to p(4). The user id comes from the caller, not the arguments, so a
  // heartbeat can only touch the caller's own row.
  const std::array<db::Value, 4> params = {caller.user_id, platform->get<std::string>(), version,
                                           catalog::NowTimestamp()};
  if (auto done = connection.Execute(sql, params); !done) return std::unexpected(done.error());
  return json(nullptr);
}

}  // namespace

void RegisterPlatformHeartbeat(rest::RestApi& api) {
  api.RegisterProcedure("record_platform_heartbeat", RecordHeartbeat, /*read_only=*/false);
}

}  // namespace calamo::backend::desktop
