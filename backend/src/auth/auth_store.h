// The auth component's user rows (table auth_users, declared in backend/schema/auth.json.inc)
// and the SQL that reads and changes them. Sessions and one-time tokens keep their own SQL
// (auth/sessions.h, auth/one_time_tokens.h). Every function runs on a connection inside the
// caller's transaction; `now` is the time stamp written.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::auth {

struct UserRow {
  std::string id;
  std::string email;
  std::string password_hash;
  std::optional<std::string> email_confirmed_at;
  std::optional<std::string> confirmation_sent_at;
  std::optional<std::string> recovery_sent_at;
  std::optional<std::string> email_change;
  std::optional<std::string> last_sign_in_at;
  nlohmann::json app_metadata;
  nlohmann::json user_metadata;
  std::optional<std::string> banned_until;
  std::string created_at;
  std::string updated_at;

  // Whether a ban is in force at `now_iso`.
  bool BannedAt(const std::string& now_iso) const {
    return banned_until && *banned_until > now_iso;
  }
};

// The column a user is looked up by.
enum class UserKey { kId, kEmail, kEmailChange };

Result<std::optional<UserRow>> FindUser(db::Connection& c, UserKey key, const std::string& value);
// The user, or 404 user_not_found.
Result<UserRow> LoadUser(db::Connection& c, const std::string& id);
// Inserts the row of `u` (id, email, hash, confirmation, metadata, created_at); 422
// email_exists when the address is taken.
Result<void> InsertUser(db::Connection& c, const UserRow& u);
Result<void> DeleteUser(db::Connection& c, const std::string& id);

// A page of users by creation, and how many there are.
Result<int64_t> CountUsers(db::Connection& c);
Result<std::vector<UserRow>> PageOfUsers(db::Connection& c, int64_t limit, int64_t offset);

// Single changes. Those that may take another user's address answer 422 email_exists.
Result<void> SetPassword(db::Connection& c, const std::string& id, const std::string& hash);
Result<void> SetEmail(db::Connection& c, const std::string& id, const std::string& email);
// Keeps the address waiting for confirmation (email_change, email_change_sent_at).
Result<void> SetPendingEmail(db::Connection& c, const std::string& id, const std::string& email,
                             const std::string& now);
// Moves the confirmed new address into email; 422 email_exists when it was taken meanwhile.
Result<void> ApplyEmailChange(db::Connection& c, const std::string& id, const std::string& email,
                              const std::string& now);
// Sets email_confirmed_at unless it is set already.
Result<void> ConfirmEmail(db::Connection& c, const std::string& id, const std::string& now);
Result<void> SetUserMetadata(db::Connection& c, const std::string& id,
                             const nlohmann::json& metadata);
Result<void> SetAppMetadata(db::Connection& c, const std::string& id,
                            const nlohmann::json& metadata);
Result<void> SetBannedUntil(db::Connection& c, const std::string& id,
                            const std::optional<std::string>& until);
// One of the time stamps: "confirmation_sent_at", "recovery_sent_at", "last_sign_in_at" or
// "updated_at".
enum class UserTime { kConfirmationSent, kRecoverySent, kLastSignIn, kUpdated };
Result<void> SetUserTime(db::Connection& c, const std::string& id, UserTime which,
                         const std::string& at);

}  // namespace calamo::backend::auth
