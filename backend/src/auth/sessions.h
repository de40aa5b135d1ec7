// Sessions and refresh tokens (tables auth_sessions and auth_refresh_tokens): starting a session
// with its access token, rotating refresh tokens (a reused one ends its session), finding the
// user behind an access token, and ending sessions. Functions taking a connection run inside the
// caller's transaction.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "auth/auth_context.h"
#include "auth/auth_store.h"
#include "common/caller.h"
#include "common/result.h"

namespace calamo::backend::auth {

class Sessions {
 public:
  explicit Sessions(const AuthContext& ctx) : ctx_(ctx) {}

  // Starts a session for the user (recording the sign-in) and returns it as GoTrue's session
  // JSON: access token, refresh token and user. `amr` is how the user proved who they are.
  Result<nlohmann::json> Start(db::Connection& c, UserRow& u, const std::string& amr) const;

  // Trades a refresh token for a new session JSON, in its own transaction. A token already
  // rotated longer ago than the reuse interval ends its whole session (committed although the
  // request fails).
  Result<nlohmann::json> Refresh(const std::string& refresh_token) const;

  // The signed-in user behind an access token whose session still exists, with the session id
  // ("" for tokens without one).
  Result<std::pair<UserRow, std::string>> RequireUser(db::Connection& c,
                                                      const Result<Caller>& caller) const;

  // Ends sessions of a user: all of them, all but `keep`, or only `keep`.
  enum class Scope { kGlobal, kOthers, kLocal };
  static Result<void> End(db::Connection& c, const std::string& user_id, const std::string& keep,
                          Scope scope);

 private:
  // A new refresh token of the session; its hash is stored.
  Result<std::string> IssueRefreshToken(db::Connection& c, const std::string& user_id,
                                        const std::string& session_id) const;
  nlohmann::json SessionJson(const UserRow& u, const std::string& session_id,
                             const std::string& amr, const std::string& refresh_token) const;

  const AuthContext& ctx_;
};

}  // namespace calamo::backend::auth
