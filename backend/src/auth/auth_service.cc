/*
 * Answers the sign-in HTTP endpoints: a handler is picked from path and method, and its response
 * or its error becomes the HttpResponse. A handler that changes an account checks its input and
 * computes any new password hash first, then does its reads and writes in one database
 * transaction, and sends mail only after that transaction has returned. One AuthContext, owned by
 * the service, gives the sessions, the one-time tokens and the admin endpoints the same options
 * and clock. AuthService::Create is the way in: it brings the auth schema up to date before it
 * builds the limiters and the service.
 */
#include "auth/auth_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <tuple>

#include "auth/accounts.h"
#include "auth/admin_api.h"
#include "auth/auth_context.h"
#include "auth/auth_store.h"
#include "auth/credentials.h"
#include "auth/crypto.h"
#include "auth/jwt.h"
#include "auth/one_time_tokens.h"
#include "auth/password.h"
#include "auth/rate_limiter.h"
#include "auth/redirect.h"
#include "auth/sessions.h"
#include "auth/user_json.h"
#include "common/json_response.h"
#include "common/query_params.h"
#include "db/row.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::auth {
namespace {

using nlohmann::json;

// Attempts are counted per account (an e-mail address, from any client) and, ten times as many,
// per client address: one office behind one address does not lock its people out, and an
// attacker who spreads guesses over many addresses still meets the account's limit.
struct Limiters {
  // The two sign-in limiters are used by the password grant alone, keyed by the normalised e-mail
  // address and by the client string handed to Handle.
  std::unique_ptr<RateLimiter> signin_account;
  std::unique_ptr<RateLimiter> signin_client;
  // Consulted only when a typed code is checked, because a link's token comes without an address
  // to count under.
  std::unique_ptr<RateLimiter> verify_address;
  std::unique_ptr<RateLimiter> verify_client;

  // Builds all four limiters over the same window. The first failure abandons the rest and returns
  // its error, so a Limiters that comes out of here successfully has no empty pointer and the
  // handlers can dereference them unchecked.
  static Result<Limiters> Create(db::Database& db, const settings::Settings& s) {
    Limiters out;
    const int64_t window = s.rate_limit_window_seconds;
    // Each tuple points at a member of out, so assigning through slot fills the struct in place.
    // With signin_rate_limit at 30, an account gets 30 attempts per window and a client 300.
    for (auto [slot, name, limit] :
         {std::tuple{&out.signin_account, "signin-account", s.signin_rate_limit},
          std::tuple{&out.signin_client, "signin-client", s.signin_rate_limit * 10},
          std::tuple{&out.verify_address, "verify-address", s.verify_rate_limit},
          std::tuple{&out.verify_client, "verify-client", s.verify_rate_limit * 10}}) {
      auto limiter = RateLimiter::Create(db, name, limit, window);
      if (!limiter) return std::unexpected(limiter.error());
      *slot = std::move(*limiter);
    }
    return out;
  }
};

class AuthServiceImpl final : public AuthService {
 public:
  // Members are built in the order they are declared, and this list relies on it: o_ refers into
  // ctx_, redirects_ reads o_, and tokens_ takes both ctx_ and sessions_. Redirects are based on
  // the site URL, or on the service's own public URL when no site URL is set.
  AuthServiceImpl(AuthOptions options, Limiters limiters)
      : ctx_(std::move(options)),
        o_(ctx_.o),
        limits_(std::move(limiters)),
        redirects_(o_.settings.site_url.empty() ? o_.public_url : o_.settings.site_url,
                   o_.settings.additional_redirect_urls),
        sessions_(ctx_),
        tokens_(ctx_, sessions_),
        admin_(ctx_) {}

  int64_t NowSeconds() const override { return ctx_.NowSeconds(); }

  // The one place where a handler's error turns into a response; below it, errors travel as
  // std::unexpected. A failed caller is passed on rather than refused here, because sign-up,
  // sign-in and recovery must work without one. Handlers that need a user check it themselves
  // through RequireUser.
  HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                      std::string_view path, std::string_view client) override {
    Result<HttpResponse> r = Route(request, caller, path, client);
    if (!r) return AuthErrorResponse(r.error());
    return std::move(*r);
  }

 private:
  std::string NowIso() const { return ctx_.NowIso(); }
  bool IsBanned(const UserRow& u) const { return u.BannedAt(NowIso()); }

  // Counts one attempt for key; 429 when the key is over its limit.
  Result<void> Limit(RateLimiter& limiter, std::string_view key) {
    auto allowed = limiter.Allow(key, NowSeconds());
    // A limiter that cannot count refuses the request with its own error; it does not let the
    // attempt through uncounted.
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return Fail(errors::auth::kOverRequestRateLimit, "Request rate limit reached");
    return {};
  }

  // ---- routing ------------------------------------------------------------------------------

  Result<HttpResponse> Route(const HttpRequest& request, const Result<Caller>& caller,
                             std::string_view path, std::string_view client) {
    const std::string& m = request.method;
    if (path == "signup" && m == "POST") return SignUp(request);
    if (path == "token" && m == "POST") {
      // A missing grant_type becomes the empty string and ends in the same "Unsupported grant
      // type" answer as an unknown one.
      const std::string grant = QueryParam(request.query, "grant_type").value_or("");
      if (grant == "password") return PasswordGrant(request, client);
      if (grant == "refresh_token") return RefreshGrant(request);
      return Fail(errors::auth::kValidationFailed, "Unsupported grant type");
    }
    if (path == "user" && m == "GET") return GetUser(caller);
    if (path == "user" && m == "PUT") return UpdateUser(request, caller);
    if (path == "logout" && m == "POST") return Logout(request, caller);
    if (path == "recover" && m == "POST") return Recover(request);
    if (path == "verify" && m == "GET") return VerifyLink(request, client);
    if (path == "verify" && m == "POST") return VerifyPost(request, client);
    if (path == "settings" && m == "GET") return Settings();
    if (path == "health" && m == "GET") {
      return JsonResponse(200, {{"name", "calamo-auth"}, {"description", "Calamo sign-in"}});
    }
    // The slash in the prefix matters: "admin/usersx" does not match and falls through to 404.
    if (path == "admin/users" || path.starts_with("admin/users/")) {
      // The role is checked before the id and the method are looked at, so a caller without it
      // gets the same refusal for every path under admin/users. The caller is tested first because
      // a failed Result has no value to read a role from.
      if (!caller || caller->role != Role::kServiceRole) {
        return Fail(errors::auth::kNotAdmin, "User not allowed");
      }
      // Twelve is the length of "admin/users/". A path that ends at that slash leaves an empty id
      // and is treated like "admin/users" itself.
      std::string_view id = path == "admin/users" ? std::string_view() : path.substr(12);
      if (id.empty() && m == "GET") return admin_.AdminList(request);
      if (id.empty() && m == "POST") return admin_.AdminCreate(request);
      // An id with a further slash, as in "admin/users/a/b", is not passed on and ends as 404.
      if (!id.empty() && id.find('/') == std::string_view::npos) {
        if (m == "GET") return admin_.AdminGet(std::string(id));
        if (m == "PUT") return admin_.AdminUpdate(request, std::string(id));
        if (m == "DELETE") return admin_.AdminDelete(std::string(id));
      }
    }
    // A known path with the wrong method also lands here, so it is answered with not found and not
    // with a method error.
    return Fail(errors::auth::kNotFound, "Not found");
  }

  // ---- e-mail -------------------------------------------------------------------------------

  // Redirects are only honoured to our own site, loopback addresses or configured URLs: an open
  // redirect would hand the tokens in the link's fragment to anybody.
  std::string SafeRedirect(const std::optional<std::string>& wanted) const {
    return redirects_.Resolve(wanted);
  }

  // Builds the link that goes into a mail; the overload that takes a request answers it and reads
  // the same three parameters. The redirect is percent-encoded because a '&' or '#' of its own
  // would otherwise cut the redirect_to value short.
  std::string VerifyLink(const std::string& token, const std::string& type,
                         const std::string& redirect) const {
    return fmt::format("{}/auth/v1/verify?token={}&type={}&redirect_to={}", o_.public_url, token,
                       type, PercentEncode(redirect));
  }

  // Mail failures are reported but never undo the account change that caused them.
  Result<void> SendMail(const std::string& to, const std::string& subject,
                        const std::string& text) {
    return o_.mailer->Send(mail::MailMessage{to, subject, text, ""});
  }

  // ---- endpoints ----------------------------------------------------------------------------

  Result<HttpResponse> SignUp(const HttpRequest& request) {
    if (o_.settings.disable_signup) {
      return Fail(errors::auth::kSignupDisabled, "Signups not allowed for this instance");
    }
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string email = NormaliseEmail(StringField(*body, "email"));
    const std::string password = StringField(*body, "password");
    if (email.empty())
      return Fail(errors::auth::kValidationFailed, "Signup requires a valid email");
    if (!IsValidEmail(email)) {
      return Fail(errors::auth::kValidationFailed,
                  "Unable to validate email address: invalid format");
    }
    if (password.empty())
      return Fail(errors::auth::kValidationFailed, "Signup requires a valid password");
    CALAMO_TRY(CheckPassword(ctx_, password));
    json data = body->value("data", json::object());
    // Metadata of the wrong type is replaced by an empty object and sign-up goes on, while
    // UpdateUser refuses the same input.
    if (!data.is_object()) data = json::object();
    // supabase-js sends the widget's token here; checked before the costly hashing, used up
    // inside the transaction so one solution makes one account at most.
    std::string captcha;
    if (const auto meta = body->find("gotrue_meta_security");
        meta != body->end() && meta->is_object()) {
      captcha = StringField(*meta, "captcha_token");
    }
    // A null human_check means that the check is switched off; the Redeem in the transaction below
    // is guarded the same way.
    if (o_.human_check) CALAMO_TRY(o_.human_check->Check(captcha, "signup"));
    // Hashing is slow by design, so it is done before the write transaction opens and does not
    // hold it up.
    auto hash = HashPassword(password);
    if (!hash) return std::unexpected(hash.error());
    const bool confirmed = o_.settings.mailer_autoconfirm;
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));

    // Carries the result out of the transaction. If taken is set, the other members stay empty.
    // Otherwise session holds the new session when accounts are confirmed at once, or just
    // {"code": ...} when a mail has to go out, and token then holds the link's token.
    struct Outcome {
      bool taken = false;
      json session;
      UserRow user;
      std::string token;
    };
    auto outcome = o_.db->TransactValue<Outcome>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
          Outcome out;
          if (o_.human_check) CALAMO_TRY(o_.human_check->Redeem(c, captcha, "signup"));
          // The lookup shares a write transaction with the insert, so its answer still holds when
          // the user is created.
          auto existing = FindUser(c, UserKey::kEmail, email);
          if (!existing) return std::unexpected(existing.error());
          if (*existing) {
            out.taken = true;
            return out;
          }
          auto user = CreateUser(ctx_, c, email, *hash, confirmed, data, json::object());
          if (!user) return std::unexpected(user.error());
          out.user = std::move(*user);
          if (confirmed) {
            auto session = sessions_.Start(c, out.user, "password");
            if (!session) return std::unexpected(session.error());
            out.session = std::move(*session);
          } else {
            // Create returns a pair: first is the token for the link, second the code that can be
            // typed in its place.
            auto token = tokens_.Create(c, out.user.id, "signup", email);
            if (!token) return std::unexpected(token.error());
            out.token = token->first;
            // The row in out.user was read before this time is stored, so it is set by hand as
            // well; the JSON sent back then agrees with the table.
            out.user.confirmation_sent_at = NowIso();
            CALAMO_TRY(SetUserTime(c, out.user.id, UserTime::kConfirmationSent,
                                   *out.user.confirmation_sent_at));
            out.session = json{{"code", token->second}};
          }
          return out;
        });
    if (!outcome) return std::unexpected(outcome.error());
    // An address that is already taken is answered with status 200, a freshly made random id and
    // no mail, not with an error.
    if (outcome->taken) {
      return JsonResponse(200, TakenAddressJson(RandomUuid(), email, NowIso()));
    }
    // With automatic confirmation the user is signed in straight away and no mail is sent.
    if (confirmed) return JsonResponse(200, outcome->session);
    (void)SendMail(email, "Confirm your signup",
                   fmt::format("Follow this link to confirm your account:\n\n{}\n\n"
                               "Or enter this code: {}\n",
                               VerifyLink(outcome->token, "signup", redirect),
                               outcome->session.value("code", "")));
    return JsonResponse(200, UserJson(outcome->user));
  }

  Result<HttpResponse> PasswordGrant(const HttpRequest& request, std::string_view client) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string email = NormaliseEmail(StringField(*body, "email"));
    const std::string password = StringField(*body, "password");
    // Both limits are counted before the fields are checked and before any hashing, so refused and
    // malformed attempts count too. The client's limit comes first: a client that is over it is
    // turned away without adding to the account's count.
    CALAMO_TRY(Limit(*limits_.signin_client, client));
    CALAMO_TRY(Limit(*limits_.signin_account, email));
    if (email.empty() || password.empty()) {
      return Fail(errors::auth::kValidationFailed, "missing email or phone");
    }
    // The lookup and the start of the session are separate transactions, so that no transaction is
    // open during the slow password check between them.
    auto user = o_.db->TransactValue<std::optional<UserRow>>(
        db::Access::kRead, [&](db::Connection& c) { return FindUser(c, UserKey::kEmail, email); });
    if (!user) return std::unexpected(user.error());
    // A missing user costs the same hashing time as a wrong password, so timing does not tell
    // which addresses have accounts.
    static const std::string kDummy = HashPassword("calamo-dummy-password").value_or("");
    // The order of the two operands matters. With *user in front, a missing user would skip the
    // hashing and answer faster. With it at the end, a password that happens to match the dummy
    // hash still fails for want of a user.
    const bool ok = VerifyPassword(password, *user ? (*user)->password_hash : kDummy) && *user;
    if (!ok) return Fail(errors::auth::kInvalidCredentials, "Invalid login credentials");
    UserRow u = std::move(**user);
    // The ban and the missing confirmation are only told to someone who has already given the
    // right password; anybody else sees the general credentials error.
    if (IsBanned(u)) return Fail(errors::auth::kUserBanned, "User is banned");
    if (!u.email_confirmed_at) return Fail(errors::auth::kEmailNotConfirmed, "Email not confirmed");
    auto session = o_.db->TransactValue<json>(
        db::Access::kWrite, [&](db::Connection& c) { return sessions_.Start(c, u, "password"); });
    if (!session) return std::unexpected(session.error());
    return JsonResponse(200, *session);
  }

  Result<HttpResponse> RefreshGrant(const HttpRequest& request) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string token = StringField(*body, "refresh_token");
    if (token.empty()) return Fail(errors::auth::kValidationFailed, "Refresh Token is required");
    auto session = sessions_.Refresh(token);
    if (!session) return std::unexpected(session.error());
    return JsonResponse(200, *session);
  }

  // RequireUser yields the user's row together with the id of the session behind the caller; only
  // the row is needed here.
  Result<HttpResponse> GetUser(const Result<Caller>& caller) {
    auto user = o_.db->TransactValue<std::pair<UserRow, std::string>>(
        db::Access::kRead, [&](db::Connection& c) { return sessions_.RequireUser(c, caller); });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(user->first));
  }

  // Changing the password or the address needs more than an access token, which may have been
  // copied: the session must have begun with the password (or a reset link) within
  // kRecentSignIn. The settings sign in again just before, with the current password.
  static constexpr std::chrono::minutes kRecentSignIn{5};

  // Runs inside the caller's transaction and looks at the session itself, not at the access
  // token's claims. A session row that is gone is refused in the same way as one that is too old.
  Result<void> RequireRecentSignIn(db::Connection& c, const std::string& session_id) const {
    const db::Value params[] = {session_id};
    auto rows = c.Query("SELECT amr, created_at FROM auth_sessions WHERE id = ?1", params);
    if (!rows) return std::unexpected(rows.error());
    // The times are compared as text, which works because both have the fixed-width UTC form of
    // IsoAt. At 10:07:00.000Z the bound is 10:02:00.000Z: a session begun at exactly that time
    // still passes, one begun at 10:01:59.999Z does not.
    const std::string since = AuthContext::IsoAt(ctx_.o.clock() - kRecentSignIn);
    if (!rows->rows.empty()) {
      const std::string amr = db::Text(rows->rows[0][0]);
      const std::string started = db::Text(rows->rows[0][1]);
      // How the session began counts as much as its age: one begun in any other way is refused
      // however new it is.
      if ((amr == "password" || amr == "recovery") && started >= since) return {};
    }
    return Fail(errors::auth::kReauthenticationNeeded,
                "Sign in again to change your password or email address.");
  }

  // Password, address and metadata can change in one request, and all of it is written in one
  // transaction, so a refusal at a later step, such as an address already in use, also drops the
  // changes made before it. The checks that need no database come first.
  Result<HttpResponse> UpdateUser(const HttpRequest& request, const Result<Caller>& caller) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    std::optional<std::string> new_hash;
    const std::string password = StringField(*body, "password");
    // The test is for the key, not for a non-empty value: an empty password is put through
    // CheckPassword, while a missing key leaves the password alone.
    if (body->contains("password")) {
      CALAMO_TRY(CheckPassword(ctx_, password));
      auto hash = HashPassword(password);
      if (!hash) return std::unexpected(hash.error());
      new_hash = std::move(*hash);
    }
    std::string new_email;
    if (body->contains("email")) {
      new_email = NormaliseEmail(StringField(*body, "email"));
      if (!IsValidEmail(new_email)) {
        return Fail(errors::auth::kValidationFailed,
                    "Unable to validate email address: invalid format");
      }
    }
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));
    // Set inside the transaction only when an address change must be confirmed; after the
    // transaction it decides whether a mail goes out.
    std::optional<std::pair<std::string, std::string>> email_token;
    auto updated = o_.db->TransactValue<UserRow>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<UserRow> {
          auto found = sessions_.RequireUser(c, caller);
          if (!found) return std::unexpected(found.error());
          UserRow u = std::move(found->first);
          const std::string& session_id = found->second;
          const std::string now = NowIso();
          // Sending the current address again is no change and needs no recent sign-in, and
          // neither does a request that only touches the metadata.
          if (new_hash || (!new_email.empty() && new_email != u.email)) {
            CALAMO_TRY(RequireRecentSignIn(c, session_id));
          }
          if (new_hash) {
            if (VerifyPassword(password, u.password_hash)) {
              return Fail(errors::auth::kSamePassword,
                          "New password should be different from the old password.");
            }
            CALAMO_TRY(SetPassword(c, u.id, *new_hash));
            CALAMO_TRY(SetUserTime(c, u.id, UserTime::kUpdated, now));
            // A changed password ends every other session of the user.
            CALAMO_TRY(Sessions::End(c, u.id, session_id, Sessions::Scope::kOthers));
            // Reset tokens still outstanding go as well; otherwise an older reset mail could be
            // used to replace the password just chosen.
            CALAMO_TRY(OneTimeTokens::DropRecovery(c, u.id));
          }
          // An empty new_email means that the request had no "email" key, since an empty or
          // malformed address was refused before the transaction.
          if (!new_email.empty() && new_email != u.email) {
            auto other = FindUser(c, UserKey::kEmail, new_email);
            if (!other) return std::unexpected(other.error());
            if (*other) {
              return Fail(errors::auth::kEmailExists,
                          "A user with this email address has already been registered");
            }
            // With automatic confirmation the address changes now, and the on_email_changed hook
            // gets the same connection, so its failure stops the change as well. Without it the
            // new address is only stored as pending, and the token mailed to it has to be used
            // first.
            if (o_.settings.mailer_autoconfirm) {
              CALAMO_TRY(SetEmail(c, u.id, new_email));
              if (ctx_.o.on_email_changed) CALAMO_TRY(ctx_.o.on_email_changed(c, u.id, new_email));
              CALAMO_TRY(SetUserTime(c, u.id, UserTime::kUpdated, now));
            } else {
              auto token = tokens_.Create(c, u.id, "email_change", new_email);
              if (!token) return std::unexpected(token.error());
              email_token = *token;
              CALAMO_TRY(SetPendingEmail(c, u.id, new_email, now));
              CALAMO_TRY(SetUserTime(c, u.id, UserTime::kUpdated, now));
            }
          }
          if (body->contains("data")) {
            const json& data = (*body)["data"];
            if (!data.is_object()) {
              return Fail(errors::auth::kValidationFailed, "User metadata must be an object");
            }
            // The update works key by key at the top level: {"name": "A", "lang": "de"} with
            // {"lang": "en"} gives {"name": "A", "lang": "en"}. A nested object is replaced whole,
            // and a null is stored as null and does not remove the key.
            json merged = u.user_metadata;
            merged.update(data);
            CALAMO_TRY(SetUserMetadata(c, u.id, merged));
            CALAMO_TRY(SetUserTime(c, u.id, UserTime::kUpdated, now));
          }
          // Read again because u still holds the row as it was before the changes.
          return LoadUser(c, u.id);
        });
    if (!updated) return std::unexpected(updated.error());
    if (email_token) {
      (void)SendMail(new_email, "Confirm your new e-mail address",
                     fmt::format("Follow this link to confirm your new e-mail address:\n\n{}\n\n"
                                 "Or enter this code: {}\n",
                                 VerifyLink(email_token->first, "email_change", redirect),
                                 email_token->second));
    }
    return JsonResponse(200, UserJson(*updated));
  }

  Result<HttpResponse> Logout(const HttpRequest& request, const Result<Caller>& caller) {
    // Without a scope the user is signed out everywhere. The choice below treats an unknown scope
    // the same way, so a misspelt "local" ends more sessions, not fewer.
    const std::string scope = QueryParam(request.query, "scope").value_or("global");
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      auto found = sessions_.RequireUser(c, caller);
      if (!found) return std::unexpected(found.error());
      const std::string& user_id = found->first.id;
      const std::string& session_id = found->second;
      return Sessions::End(c, user_id, session_id,
                           scope == "local"    ? Sessions::Scope::kLocal
                           : scope == "others" ? Sessions::Scope::kOthers
                                               : Sessions::Scope::kGlobal);
    });
    if (!done) return std::unexpected(done.error());
    HttpResponse r;
    r.status = 204;
    return r;
  }

  Result<HttpResponse> Recover(const HttpRequest& request) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string email = NormaliseEmail(StringField(*body, "email"));
    if (!IsValidEmail(email)) {
      return Fail(errors::auth::kValidationFailed,
                  "Unable to validate email address: invalid format");
    }
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));
    // An address without an account leaves both flags false. At most one of them is set: too_soon
    // when the last mail is less than a minute old, send when a new token and code were made.
    struct Outcome {
      bool send = false;
      bool too_soon = false;
      std::string token, code;
    };
    auto outcome = o_.db->TransactValue<Outcome>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
          Outcome out;
          auto user = FindUser(c, UserKey::kEmail, email);
          if (!user) return std::unexpected(user.error());
          if (!*user) return out;  // the answer must not tell whether the address has an account
          const int64_t now = NowSeconds();
          auto sent = tokens_.RecoverySentAt(c, (*user)->id);
          if (!sent) return std::unexpected(sent.error());
          // The outer value is absent when no earlier mail is known, and then there is no wait.
          // After a mail at second 1000, a request at 1059 is refused and one at 1060 goes
          // through.
          if (*sent && now - **sent < 60) {
            out.too_soon = true;
            return out;
          }
          auto token = tokens_.Create(c, (*user)->id, "recovery", email);
          if (!token) return std::unexpected(token.error());
          CALAMO_TRY(SetUserTime(c, (*user)->id, UserTime::kRecoverySent, NowIso()));
          out.send = true;
          out.token = token->first;
          out.code = token->second;
          return out;
        });
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->too_soon) {
      return Fail(errors::auth::kOverEmailSendRateLimit,
                  "For security purposes, you can only request this after 60 seconds.");
    }
    if (outcome->send) {
      auto sent =
          SendMail(email, "Reset your password",
                   fmt::format("Follow this link to reset the password for your "
                               "account:\n\n{}\n\nOr enter this code: {}\n\nThe link "
                               "expires in 1 hour. If you did not ask for this, ignore "
                               "this e-mail.\n",
                               VerifyLink(outcome->token, "recovery", redirect), outcome->code));
      // Unlike sign-up and a change of address, a failed mail is an error here, because the mail
      // is all that this request is for.
      if (!sent) return Fail(errors::auth::kUnexpectedFailure, "Error sending recovery email");
    }
    return JsonResponse(200, json::object());
  }

  // Answers the link from a mail, which is opened in a browser. Once past the rate limit, success
  // and failure alike end in a redirect to the site, with the outcome in the URL fragment for the
  // page to read.
  Result<HttpResponse> VerifyLink(const HttpRequest& request, std::string_view client) {
    CALAMO_TRY(Limit(*limits_.verify_client, client));
    const std::string token = QueryParam(request.query, "token").value_or("");
    const std::string type = QueryParam(request.query, "type").value_or("");
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));
    // A redirect that already has a fragment is extended, not given a second '#': "/app" becomes
    // "/app#access_token=...", and "/app#tab" becomes "/app#tab&access_token=...".
    const char sep = redirect.find('#') == std::string::npos ? '#' : '&';
    std::string fragment;
    // The link carries the token itself while Consume is given its SHA-256 digest, the form in
    // which tokens are kept. Address and code stay empty because a link has neither.
    auto session = token.empty() ? Result<json>(Fail(errors::auth::kOtpExpired, "x"))
                                 : tokens_.Consume(type, Sha256Hex(token), "", "");
    if (session) {
      // A browser does not send the fragment to the server, so the tokens do not show up in the
      // site's request logs. The type is encoded because it comes from the query and could
      // otherwise add fields of its own.
      fragment = fmt::format(
          "access_token={}&expires_at={}&expires_in={}&refresh_token={}&token_type=bearer&type={}",
          (*session)["access_token"].get<std::string>(), (*session)["expires_at"].get<int64_t>(),
          (*session)["expires_in"].get<int64_t>(), (*session)["refresh_token"].get<std::string>(),
          PercentEncode(type));
    } else {
      fragment =
          fmt::format("error=access_denied&error_code={}&error_description={}",
                      PercentEncode(session.error().code), PercentEncode(session.error().message));
    }
    HttpResponse r;
    // 303 makes the browser fetch the target with GET.
    r.status = 303;
    r.SetHeader("Location", redirect + sep + fragment);
    // The Location header holds live tokens, so no cache may keep this response.
    r.SetHeader("Cache-Control", "no-store");
    return r;
  }

  // Takes either a token hash or an address with a typed code, and answers with the session as
  // JSON where the link handler redirects. When a token hash is present it decides the route, and
  // the address limit is not touched.
  Result<HttpResponse> VerifyPost(const HttpRequest& request, std::string_view client) {
    CALAMO_TRY(Limit(*limits_.verify_client, client));
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string type = StringField(*body, "type");
    std::string token_hash = StringField(*body, "token_hash");
    const std::string email = NormaliseEmail(StringField(*body, "email"));
    const std::string code = StringField(*body, "token");
    if (!token_hash.empty()) {
      // The token_hash of a link is the link's token; we keep only its digest.
      token_hash = Sha256Hex(token_hash);
    } else if (email.empty() || code.empty()) {
      return Fail(errors::auth::kValidationFailed,
                  "Verify requires either a token or a token hash");
    } else {
      // A code is tried against a named address, so guesses also count against that address, from
      // whichever client they come.
      CALAMO_TRY(Limit(*limits_.verify_address, email));
    }
    auto session = tokens_.Consume(type, token_hash, email, code);
    if (!session) return std::unexpected(session.error());
    return JsonResponse(200, *session);
  }

  // Needs no caller: a sign-in screen reads this before anybody has signed in.
  Result<HttpResponse> Settings() {
    return JsonResponse(
        200, {{"external", {{"email", true}, {"phone", false}, {"anonymous_users", false}}},
              {"disable_signup", o_.settings.disable_signup},
              {"mailer_autoconfirm", o_.settings.mailer_autoconfirm},
              {"phone_autoconfirm", false},
              {"sms_provider", ""},
              {"saml_enabled", false},
              // What kind of service this is, for screens that must not promise what it does
              // not do: whether mail leaves the machine or stays in the data folder's outbox,
              // whether sign-up asks for the human check, and whether this is the desktop
              // program's own service (accounts on this computer, nobody reading support).
              {"calamo",
               {{"desktop", o_.desktop},
                {"mail", o_.settings.smtp_url.empty() ? "outbox" : "smtp"},
                {"human_check", o_.human_check != nullptr},
                {"support_email", o_.settings.support_email.empty()
                                      ? json(nullptr)
                                      : json(o_.settings.support_email)}}}});
  }

  // Declared first because the members below are built from it; AdminApi keeps a reference to it,
  // so it must also outlive them. Reordering these fields changes the order of construction.
  AuthContext ctx_;
  // Refers to the options inside ctx_, not to the constructor's argument, which has been moved
  // from by then.
  const AuthOptions& o_;
  Limiters limits_;
  RedirectPolicy redirects_;
  Sessions sessions_;
  OneTimeTokens tokens_;
  AdminApi admin_;
};

}  // namespace

// The HTTP status is repeated in the body as a number under "code", and the textual code goes
// under "error_code". An attempt over its limit gives status 429, "code" 429 and the message
// "Request rate limit reached".
HttpResponse AuthErrorResponse(const Error& error) {
  return JsonResponse(
      error.http_status,
      {{"code", error.http_status}, {"error_code", error.code}, {"msg", error.message}});
}

Result<std::unique_ptr<AuthService>> AuthService::Create(AuthOptions options) {
  // The handlers dereference these pointers without a test of their own, so a missing one has to
  // be caught here.
  if (options.db == nullptr || options.keys == nullptr || options.mailer == nullptr) {
    return Fail(errors::auth::kUnexpectedFailure,
                "The auth service is missing its database, keys or mailer");
  }
  // The migration comes before the limiters, which are created on the same database.
  CALAMO_TRY(schema::MigrateBuiltinDocument(*options.db, "auth"));
  auto limiters = Limiters::Create(*options.db, options.settings);
  if (!limiters) return std::unexpected(limiters.error());
  // The options are moved only in this last step, because the migration and the limiters still
  // read the database and the settings from them.
  return std::unique_ptr<AuthService>(
      new AuthServiceImpl(std::move(options), std::move(*limiters)));
}

}  // namespace calamo::backend::auth
