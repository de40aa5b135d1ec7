/*
 * Holds the length limits for passwords and builds new user rows, for sign-up and for accounts an
 * administrator makes. CreateUser neither checks nor hashes a password: its callers do both
 * beforehand and pass the hash in, together with the connection of their own write transaction.
 */
#include "auth/accounts.h"

#include <fmt/format.h>

#include "auth/crypto.h"

namespace calamo::backend::auth {

using nlohmann::json;

Result<void> CheckPassword(const AuthContext& ctx, const std::string& password) {
  const int min = ctx.o.settings.password_min_length;
  if (password.size() < static_cast<size_t>(min)) {
    return Fail(errors::auth::kWeakPassword,
                fmt::format("Password should be at least {} characters.", min));
  }
  // Measured in bytes, like the minimum; exactly 1024 still passes.
  if (password.size() > 1024) {
    return Fail(errors::auth::kWeakPassword, "Password should be at most 1024 characters.");
  }
  return {};
}

Result<UserRow> CreateUser(const AuthContext& ctx, db::Connection& c, const std::string& email,
                           const std::string& password_hash, bool confirmed,
                           const json& user_metadata, const json& app_metadata) {
  UserRow u;
  u.id = RandomUuid();
  u.email = email;
  u.password_hash = password_hash;
  u.created_at = u.updated_at = ctx.NowIso();
  if (confirmed) u.email_confirmed_at = u.created_at;
  u.user_metadata = user_metadata.is_object() ? user_metadata : json::object();
  u.app_metadata = app_metadata.is_object() ? app_metadata : json::object();
  CALAMO_TRY(InsertUser(c, u));
  // The hook runs after the insert and on the same connection, so its rows can refer to the new
  // user's id.
  if (ctx.o.on_user_created) CALAMO_TRY(ctx.o.on_user_created(c, u.id, u.email, u.user_metadata));
  return u;
}

}  // namespace calamo::backend::auth
