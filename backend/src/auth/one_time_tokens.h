// E-mailed one-time tokens (table auth_one_time_tokens): each carries a link token and a
// 6-digit code, both stored as hashes, for confirming a sign-up ("signup"), an address change
// ("email_change") or signing in to reset a password ("recovery"). A user has at most one token
// of each type; a code dies after kMaxCodeAttempts tries, right or wrong.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "auth/auth_context.h"
#include "auth/sessions.h"
#include "common/result.h"

namespace calamo::backend::auth {

// Tries of an e-mailed 6-digit code, right or wrong, before the code is void: with one code a
// minute at most, guessing one takes months.
inline constexpr int64_t kMaxCodeAttempts = 5;

class OneTimeTokens {
 public:
  OneTimeTokens(const AuthContext& ctx, const Sessions& sessions)
      : ctx_(ctx), sessions_(sessions) {}

  // Replaces the user's token of `type` with a new one and returns (link token, 6-digit code).
  // `relates_to` is the address it is for.
  Result<std::pair<std::string, std::string>> Create(db::Connection& c, const std::string& user_id,
                                                     const std::string& type,
                                                     const std::string& relates_to) const;

  // When the user's live recovery token was sent (seconds), if there is one.
  Result<std::optional<int64_t>> RecoverySentAt(db::Connection& c,
                                                const std::string& user_id) const;

  // Drops the user's recovery tokens (after a password change).
  static Result<void> DropRecovery(db::Connection& c, const std::string& user_id);

  // Consumes a token (by the digest of its link token, or by e-mail and code) and applies it:
  // confirms the address, confirms an address change, or signs in for a password reset.
  // Returns the new session. Every code entered counts against the user's token of that type,
  // right or wrong, so the count holds however many requests arrive at once.
  Result<nlohmann::json> Consume(const std::string& type, const std::string& token_hash,
                                 const std::string& email, const std::string& code) const;

 private:
  const AuthContext& ctx_;
  const Sessions& sessions_;
};

}  // namespace calamo::backend::auth
