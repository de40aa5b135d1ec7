/*
 * Issues one-time tokens and trades them for sessions. Create stores hashes of a link token and a
 * code and returns the plain values, which cannot be read back later; Consume finds the row by
 * link digest or by e-mail and code, deletes it, applies what its type calls for and starts a
 * session through sessions_. Create, RecoverySentAt and DropRecovery run on the caller's
 * connection, while Consume opens its own write transaction.
 */
#include "auth/one_time_tokens.h"

#include "auth/crypto.h"
#include "db/row.h"

namespace calamo::backend::auth {

using db::Value;
using nlohmann::json;

Result<std::pair<std::string, std::string>> OneTimeTokens::Create(
    db::Connection& c, const std::string& user_id, const std::string& type,
    const std::string& relates_to) const {
  // The old row goes first, so an earlier link or code of this type stops working, and Consume's
  // e-mail lookup, which reads only the first row found, meets the new one.
  const Value del[] = {user_id, type};
  CALAMO_TRY(
      c.Execute("DELETE FROM auth_one_time_tokens WHERE user_id = ?1 AND token_type = ?2", del));
  const std::string token = RandomToken(24);
  const std::string code = RandomDigits(6);
  // The code is hashed together with the user id, so equal codes of two users give different
  // hashes. Consume has to build the same string to match.
  const Value params[] = {RandomUuid(),
                          user_id,
                          type,
                          Sha256Hex(token),
                          Sha256Hex(user_id + ":" + code),
                          relates_to,
                          ctx_.NowSeconds() + ctx_.o.settings.one_time_token_expiry_seconds,
                          ctx_.NowIso()};
  CALAMO_TRY(
      c.Execute("INSERT INTO auth_one_time_tokens (id, user_id, token_type, token_hash, code_hash, "
                "relates_to, expires_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                params));
  return std::make_pair(token, code);
}

Result<std::optional<int64_t>> OneTimeTokens::RecoverySentAt(db::Connection& c,
                                                             const std::string& user_id) const {
  const Value p[] = {user_id};
  auto last = c.Query(
      "SELECT MAX(expires_at) FROM auth_one_time_tokens WHERE user_id = ?1 AND "
      "token_type = 'recovery'",
      p);
  if (!last) return std::unexpected(last.error());
  if (last->rows.empty()) return std::optional<int64_t>();
  // MAX over no rows still yields one row, holding NULL, so a user without a token is caught here.
  const auto expires = OptInt(last->rows[0][0]);
  if (!expires) return std::optional<int64_t>();
  // The send time is derived from the expiry: with a lifetime of 3600, an expires_at of 4600 gives
  // 1000. A lifetime changed since the token was created shifts the result.
  return std::optional<int64_t>(*expires - ctx_.o.settings.one_time_token_expiry_seconds);
}

Result<void> OneTimeTokens::DropRecovery(db::Connection& c, const std::string& user_id) {
  const Value t[] = {user_id};
  return db::Done(c.Execute(
      "DELETE FROM auth_one_time_tokens WHERE user_id = ?1 AND token_type = 'recovery'", t));
}

Result<json> OneTimeTokens::Consume(const std::string& type, const std::string& token_hash,
                                    const std::string& email, const std::string& code) const {
  // Rows are matched by their exact stored type, so aliases are folded first: "email" looks for
  // "signup" and "magiclink" for "recovery".
  std::string stored_type = type;
  if (type == "email" || type == "signup") stored_type = "signup";
  if (type == "magiclink") stored_type = "recovery";
  if (stored_type != "signup" && stored_type != "recovery" && stored_type != "email_change") {
    return Fail(errors::auth::kValidationFailed, "Verify requires a verification type");
  }
  const int64_t now = ctx_.NowSeconds();
  // A wrong code must stay counted although the request fails, so refusals are values and
  // the error is raised after the transaction commits.
  struct Outcome {
    std::optional<Error> error;
    json session;
  };
  const Error invalid =
      MakeError(errors::auth::kOtpExpired, "Email link is invalid or has expired");
  auto outcome = ctx_.db().TransactValue<Outcome>(
      db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
        std::optional<std::vector<Value>> row;  // id, user_id, relates_to, expires_at
        if (!token_hash.empty()) {
          const Value p[] = {token_hash, stored_type};
          auto r = c.Query(
              "SELECT id, user_id, relates_to, expires_at FROM auth_one_time_tokens "
              "WHERE token_hash = ?1 AND token_type = ?2",
              p);
          if (!r) return std::unexpected(r.error());
          if (!r->rows.empty()) row = std::move(r->rows[0]);
        } else {
          // For an address change the caller gives the new address, which is still pending and so
          // is looked up in email_change.
          auto user = FindUser(
              c, stored_type == "email_change" ? UserKey::kEmailChange : UserKey::kEmail, email);
          if (!user) return std::unexpected(user.error());
          if (!*user) return Outcome{invalid, {}};
          const std::string user_id = (*user)->id;
          const Value p[] = {user_id, stored_type};
          CALAMO_TRY(
              c.Execute("UPDATE auth_one_time_tokens SET attempts = attempts + 1 "
                        "WHERE user_id = ?1 AND token_type = ?2",
                        p));
          auto r = c.Query(
              "SELECT id, user_id, relates_to, expires_at, attempts, code_hash "
              "FROM auth_one_time_tokens WHERE user_id = ?1 AND token_type = ?2",
              p);
          if (!r) return std::unexpected(r.error());
          if (r->rows.empty()) return Outcome{invalid, {}};
          auto& found = r->rows[0];
          // The count already includes this try: at 5 the right code still passes, while a wrong
          // one deletes the row. An unreadable count becomes 6 and is refused.
          const int64_t attempts = OptInt(found[4]).value_or(kMaxCodeAttempts + 1);
          const bool right = attempts <= kMaxCodeAttempts &&
                             ConstantTimeEquals(Text(found[5]), Sha256Hex(user_id + ":" + code));
          if (!right) {
            if (attempts >= kMaxCodeAttempts) {
              const Value del[] = {Text(found[0])};
              CALAMO_TRY(c.Execute("DELETE FROM auth_one_time_tokens WHERE id = ?1", del));
            }
            return Outcome{invalid, {}};
          }
          row = std::move(found);
        }
        // A token with expires_at 1000 still works at 1000 and is refused at 1001. A missing
        // expiry reads as 0 and counts as expired.
        if (!row || OptInt((*row)[3]).value_or(0) < now) return Outcome{invalid, {}};
        const std::string user_id = Text((*row)[1]);
        const std::string relates_to = Text((*row)[2]);
        {
          auto user = LoadUser(c, user_id);
          if (!user) return std::unexpected(user.error());
          // The token stays, unused: lifting the ban lets it work again while it lasts.
          if (user->BannedAt(ctx_.NowIso())) {
            return Outcome{MakeError(errors::auth::kUserBannedVerify, "User is banned"), {}};
          }
        }
        // Deleting in the same transaction as the change makes the token single-use. If a later
        // step fails, its error leaves the lambda as a failure, not as an Outcome, so the deletion
        // is not committed either.
        const Value del[] = {Text((*row)[0])};
        CALAMO_TRY(c.Execute("DELETE FROM auth_one_time_tokens WHERE id = ?1", del));
        const std::string now_iso = ctx_.NowIso();
        if (stored_type == "signup") {
          CALAMO_TRY(ConfirmEmail(c, user_id, now_iso));
          CALAMO_TRY(SetUserTime(c, user_id, UserTime::kUpdated, now_iso));
        } else if (stored_type == "email_change") {
          // The address applied is the one stored with the token, not one taken from the request.
          CALAMO_TRY(ApplyEmailChange(c, user_id, relates_to, now_iso));
          if (ctx_.o.on_email_changed) {
            CALAMO_TRY(ctx_.o.on_email_changed(c, user_id, relates_to));
          }
        } else {
          // Following a reset link proves the address too.
          CALAMO_TRY(ConfirmEmail(c, user_id, now_iso));
        }
        // Read again because the steps above changed the row, and the session has to start from
        // the updated user.
        auto user = LoadUser(c, user_id);
        if (!user) return std::unexpected(user.error());
        auto session = sessions_.Start(c, *user, stored_type == "recovery" ? "recovery" : "otp");
        if (!session) return std::unexpected(session.error());
        return Outcome{std::nullopt, std::move(*session)};
      });
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->error) return std::unexpected(*outcome->error);
  return std::move(outcome->session);
}

}  // namespace calamo::backend::auth
