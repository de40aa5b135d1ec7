#include "auth/sessions.h"

#include "auth/credentials.h"
#include "auth/crypto.h"
#include "auth/jwt.h"
#include "auth/user_json.h"
#include "db/row.h"

namespace calamo::backend::auth {

using db::Value;
using nlohmann::json;

Result<std::string> Sessions::IssueRefreshToken(db::Connection& c, const std::string& user_id,
                                                const std::string& session_id) const {
  std::string token = RandomToken(24);
  const Value params[] = {Sha256Hex(token), user_id, session_id, ctx_.NowIso()};
  CALAMO_TRY(
      c.Execute("INSERT INTO auth_refresh_tokens (token_hash, user_id, session_id, created_at) "
                "VALUES (?1, ?2, ?3, ?4)",
                params));
  return token;
}

json Sessions::SessionJson(const UserRow& u, const std::string& session_id, const std::string& amr,
                           const std::string& refresh_token) const {
  const int64_t now = ctx_.NowSeconds();
  const int64_t exp = now + ctx_.o.settings.jwt_expiry_seconds;
  json app = u.app_metadata;
  app["provider"] = "email";
  app["providers"] = json::array({"email"});
  json claims = {{"aud", kAudience},
                 {"exp", exp},
                 {"iat", now},
                 {"iss", ctx_.o.public_url + "/auth/v1"},
                 {"sub", u.id},
                 {"email", u.email},
                 {"phone", ""},
                 {"app_metadata", app},
                 {"user_metadata", u.user_metadata},
                 {"role", "authenticated"},
                 {"aal", "aal1"},
                 {"amr", json::array({{{"method", amr}, {"timestamp", now}}})},
                 {"session_id", session_id},
                 {"is_anonymous", false}};
  return {{"access_token", SignJwt(claims, ctx_.o.keys->jwt_secret)},
          {"token_type", "bearer"},
          {"expires_in", ctx_.o.settings.jwt_expiry_seconds},
          {"expires_at", exp},
          {"refresh_token", refresh_token},
          {"user", UserJson(u)}};
}

Result<json> Sessions::Start(db::Connection& c, UserRow& u, const std::string& amr) const {
  const std::string session_id = RandomUuid();
  const std::string now = ctx_.NowIso();
  const Value params[] = {session_id, u.id, amr, now};
  CALAMO_TRY(
      c.Execute("INSERT INTO auth_sessions (id, user_id, amr, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?4)",
                params));
  CALAMO_TRY(SetUserTime(c, u.id, UserTime::kLastSignIn, now));
  u.last_sign_in_at = now;
  if (ctx_.o.on_user_signed_in) CALAMO_TRY(ctx_.o.on_user_signed_in(c, u.id));
  auto refresh = IssueRefreshToken(c, u.id, session_id);
  if (!refresh) return std::unexpected(refresh.error());
  return SessionJson(u, session_id, amr, *refresh);
}

Result<json> Sessions::Refresh(const std::string& token) const {
  const int64_t now = ctx_.NowSeconds();
  // A reused token ends its session; that must be committed even though the request fails,
  // so the outcome is a value and the error is raised after the transaction.
  struct Outcome {
    std::optional<Error> error;
    json session;
  };
  auto outcome = ctx_.db().TransactValue<Outcome>(
      db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
        const Value params[] = {Sha256Hex(token)};
        auto rows = c.Query(
            "SELECT t.id, t.user_id, t.session_id, t.revoked, t.revoked_at, s.amr "
            "FROM auth_refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id "
            "WHERE t.token_hash = ?1",
            params);
        if (!rows) return std::unexpected(rows.error());
        if (rows->rows.empty()) {
          return Outcome{MakeError(errors::auth::kRefreshTokenNotFound,
                                   "Invalid Refresh Token: Refresh Token Not Found"),
                         {}};
        }
        const auto& r = rows->rows.front();
        const std::string user_id = Text(r[1]);
        const std::string session_id = Text(r[2]);
        const bool revoked = OptInt(r[3]).value_or(0) != 0;
        const int64_t revoked_at = OptInt(r[4]).value_or(0);
        const std::string amr = Text(r[5]);
        if (revoked && now - revoked_at >= ctx_.o.settings.refresh_token_reuse_interval_seconds) {
          // Reuse of a rotated token means it leaked: end the whole session.
          const Value s[] = {session_id};
          CALAMO_TRY(c.Execute("DELETE FROM auth_sessions WHERE id = ?1", s));
          return Outcome{MakeError(errors::auth::kRefreshTokenAlreadyUsed,
                                   "Invalid Refresh Token: Already Used"),
                         {}};
        }
        // Rotate: revoke every live token of the session (the presented one, or the child that a
        // client which lost our last answer never received) and issue a fresh one.
        const Value rev[] = {now, session_id};
        CALAMO_TRY(
            c.Execute("UPDATE auth_refresh_tokens SET revoked = 1, revoked_at = ?1 "
                      "WHERE session_id = ?2 AND revoked = 0",
                      rev));
        auto user = LoadUser(c, user_id);
        if (!user) return std::unexpected(user.error());
        if (user->BannedAt(ctx_.NowIso())) {
          return Outcome{MakeError(errors::auth::kUserBanned, "User is banned"), {}};
        }
        const Value upd[] = {ctx_.NowIso(), session_id};
        CALAMO_TRY(c.Execute("UPDATE auth_sessions SET updated_at = ?1 WHERE id = ?2", upd));
        auto fresh = IssueRefreshToken(c, user_id, session_id);
        if (!fresh) return std::unexpected(fresh.error());
        return Outcome{std::nullopt, SessionJson(*user, session_id, amr, *fresh)};
      });
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->error) return std::unexpected(*outcome->error);
  return std::move(outcome->session);
}

Result<std::pair<UserRow, std::string>> Sessions::RequireUser(db::Connection& c,
                                                              const Result<Caller>& caller) const {
  if (!caller) return Fail(errors::auth::kBadJwt, "invalid JWT: " + caller.error().message);
  if (caller->role != Role::kAuthenticated) {
    return Fail(errors::auth::kNoAuthorization, "This endpoint requires a valid Bearer token");
  }
  const std::string session_id = caller->claims.value("session_id", "");
  if (!session_id.empty()) {
    const Value params[] = {session_id, caller->user_id};
    auto found = c.Query("SELECT 1 FROM auth_sessions WHERE id = ?1 AND user_id = ?2", params);
    if (!found) return std::unexpected(found.error());
    if (found->rows.empty()) {
      return Fail(errors::auth::kSessionNotFound,
                  "Session from session_id claim in JWT does not exist");
    }
  }
  auto u = FindUser(c, UserKey::kId, caller->user_id);
  if (!u) return std::unexpected(u.error());
  if (!*u) {
    return Fail(errors::auth::kUserFromTokenNotFound, "User from sub claim in JWT does not exist");
  }
  return std::make_pair(std::move(**u), session_id);
}

Result<void> Sessions::End(db::Connection& c, const std::string& user_id, const std::string& keep,
                           Scope scope) {
  if (scope == Scope::kLocal) {
    const Value p[] = {keep};
    return db::Done(c.Execute("DELETE FROM auth_sessions WHERE id = ?1", p));
  }
  if (scope == Scope::kOthers) {
    const Value p[] = {user_id, keep};
    return db::Done(c.Execute("DELETE FROM auth_sessions WHERE user_id = ?1 AND id <> ?2", p));
  }
  const Value p[] = {user_id};
  return db::Done(c.Execute("DELETE FROM auth_sessions WHERE user_id = ?1", p));
}

}  // namespace calamo::backend::auth
