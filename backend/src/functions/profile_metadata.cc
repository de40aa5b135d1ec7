/*
 * Checks a settings change in order (signed-in caller, known key, bounded size), then writes it to
 * one row of profiles with a single SQL statement. The row is picked by caller.user_id, not by
 * anything in args, so a request cannot name another user's profile. The procedure is registered
 * as a writing one.
 */
#include "functions/profile_metadata.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "catalog/values.h"

namespace calamo::backend::functions {
namespace {

using nlohmann::json;

// The keys a settings section saves on its own; the others go through the profile update.
constexpr std::array<std::string_view, 2> kKeys = {"notification_settings", "writing_preferences"};

}  // namespace

Result<json> SetProfileMetadata(db::Connection& connection, const Caller& caller,
                                const json& args) {
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to change your settings.");
  }
  // A missing or non-string p_key becomes the empty string, which is not in kKeys, so it is
  // refused like an unknown key.
  const std::string key = args.is_object() && args.contains("p_key") && args.at("p_key").is_string()
                              ? args.at("p_key").get<std::string>()
                              : std::string();
  // The SQLite statement joins the key to '$.' as a JSON path, where a dot would step into a
  // nested object; this list keeps keys to plain top-level names.
  if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
    return Fail(errors::sqlstate::kInvalidParameter, "p_key must be a settings key.",
                "One of notification_settings, writing_preferences.");
  }
  // An absent p_value stores JSON null under the key rather than removing the key.
  const std::string value_json =
      args.is_object() && args.contains("p_value") ? args.at("p_value").dump() : "null";
  // Counts bytes of the compact dump, quotes included: a string of 65534 ASCII letters just fits.
  if (value_json.size() > kMaxMetadataValueBytes) {
    return Fail(errors::sqlstate::kInvalidParameter, "p_value is too large.");
  }
  const db::Dialect dialect = connection.dialect();
  const auto p = [dialect](int n) { return db::Placeholder(dialect, n); };
  // One UPDATE merges the key into the stored object: the engine's row lock (PostgreSQL) or
  // the single writer (SQLite) orders concurrent saves, and each keeps the others' keys.
  const std::string sql =
      dialect == db::Dialect::kPostgres
          ? fmt::format(
                "UPDATE profiles SET metadata = jsonb_set(COALESCE(metadata, '{{}}'::jsonb), "
                "ARRAY[CAST({} AS text)], CAST({} AS jsonb)), updated_at = {} WHERE id = {}",
                p(1), p(2), p(3), p(4))
          : fmt::format(
                "UPDATE profiles SET metadata = json_set(COALESCE(metadata, '{{}}'), '$.' || {}, "
                "json({})), updated_at = {} WHERE id = {}",
                p(1), p(2), p(3), p(4));
  const std::array<db::Value, 4> params = {key, value_json, catalog::NowTimestamp(),
                                           caller.user_id};
  if (auto done = connection.Execute(sql, params); !done) return std::unexpected(done.error());
  return json(nullptr);
}

void RegisterProfileProcedures(rest::RestApi& api) {
  api.RegisterProcedure("set_profile_metadata", SetProfileMetadata, /*read_only=*/false);
}

}  // namespace calamo::backend::functions
