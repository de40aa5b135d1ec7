// Rules shared by the sign-up and administration endpoints: the password policy, and creating a
// user together with its application rows.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "auth/auth_context.h"
#include "auth/auth_store.h"
#include "common/result.h"

namespace calamo::backend::auth {

// 422 weak_password when the password is shorter than the settings allow or over 1024 bytes.
Result<void> CheckPassword(const AuthContext& ctx, const std::string& password);

// Inserts a user (and, through the on_user_created hook, its application rows) in the open
// transaction; 422 email_exists when the address is taken.
Result<UserRow> CreateUser(const AuthContext& ctx, db::Connection& c, const std::string& email,
                           const std::string& password_hash, bool confirmed,
                           const nlohmann::json& user_metadata, const nlohmann::json& app_metadata);

}  // namespace calamo::backend::auth
