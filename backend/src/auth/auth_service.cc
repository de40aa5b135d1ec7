#include "auth/auth_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <tuple>

#include "auth/credentials.h"
#include "auth/crypto.h"
#include "auth/jwt.h"
#include "auth/password.h"
#include "auth/rate_limiter.h"
#include "auth/redirect.h"
#include "common/query_params.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::auth {
namespace {

using db::Value;
using nlohmann::json;

// Tries of an e-mailed 6-digit code, right or wrong, before the code is void: with one code a
// minute at most, guessing one takes months.
constexpr int64_t kMaxCodeAttempts = 5;

// Drops the row count of an Execute() result.
Result<void> Done(const Result<int64_t>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

constexpr std::string_view kUserColumns =
    "id, email, encrypted_password, email_confirmed_at, confirmation_sent_at, recovery_sent_at, "
    "email_change, last_sign_in_at, raw_app_meta_data, raw_user_meta_data, banned_until, "
    "created_at, updated_at";

struct UserRow {
  std::string id;
  std::string email;
  std::string password_hash;
  std::optional<std::string> email_confirmed_at;
  std::optional<std::string> confirmation_sent_at;
  std::optional<std::string> recovery_sent_at;
  std::optional<std::string> email_change;
  std::optional<std::string> last_sign_in_at;
  json app_metadata;
  json user_metadata;
  std::optional<std::string> banned_until;
  std::string created_at;
  std::string updated_at;
};

std::optional<std::string> OptText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::string Text(const Value& v) { return OptText(v).value_or(""); }

UserRow UserFromRow(const std::vector<Value>& r) {
  UserRow u;
  u.id = Text(r[0]);
  u.email = Text(r[1]);
  u.password_hash = Text(r[2]);
  u.email_confirmed_at = OptText(r[3]);
  u.confirmation_sent_at = OptText(r[4]);
  u.recovery_sent_at = OptText(r[5]);
  u.email_change = OptText(r[6]);
  u.last_sign_in_at = OptText(r[7]);
  u.app_metadata = json::parse(Text(r[8]), nullptr, false);
  if (!u.app_metadata.is_object()) u.app_metadata = json::object();
  u.user_metadata = json::parse(Text(r[9]), nullptr, false);
  if (!u.user_metadata.is_object()) u.user_metadata = json::object();
  u.banned_until = OptText(r[10]);
  u.created_at = Text(r[11]);
  u.updated_at = Text(r[12]);
  return u;
}

json OptJson(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The user object as GoTrue returns it.
json UserJson(const UserRow& u) {
  json identity_data = {{"email", u.email},
                        {"email_verified", u.email_confirmed_at.has_value()},
                        {"phone_verified", false},
                        {"sub", u.id}};
  json identity = {{"identity_id", u.id},
                   {"id", u.id},
                   {"user_id", u.id},
                   {"identity_data", identity_data},
                   {"provider", "email"},
                   {"last_sign_in_at", OptJson(u.last_sign_in_at)},
                   {"created_at", u.created_at},
                   {"updated_at", u.updated_at},
                   {"email", u.email}};
  json app = u.app_metadata;
  app["provider"] = "email";
  app["providers"] = json::array({"email"});
  json out = {{"id", u.id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", u.email},
              {"email_confirmed_at", OptJson(u.email_confirmed_at)},
              {"phone", ""},
              {"confirmed_at", OptJson(u.email_confirmed_at)},
              {"last_sign_in_at", OptJson(u.last_sign_in_at)},
              {"app_metadata", app},
              {"user_metadata", u.user_metadata},
              {"identities", json::array({identity})},
              {"created_at", u.created_at},
              {"updated_at", u.updated_at},
              {"is_anonymous", false}};
  if (u.confirmation_sent_at) out["confirmation_sent_at"] = *u.confirmation_sent_at;
  if (u.recovery_sent_at) out["recovery_sent_at"] = *u.recovery_sent_at;
  if (u.email_change) out["new_email"] = *u.email_change;
  if (u.banned_until) out["banned_until"] = *u.banned_until;
  return out;
}

HttpResponse JsonResponse(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json");
  return r;
}

Error AuthError(const ErrorKind& kind, std::string_view message) {
  return MakeError(kind, std::string(message));
}

// A plain e-mail address check, as strict as GoTrue's: one @, no spaces, a dot inside the
// domain. Written out rather than as a regular expression: std::regex recurses per character.
bool IsValidEmail(const std::string& email) {
  if (email.size() > 255) return false;
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string_view local = std::string_view(email).substr(0, at);
  const std::string_view domain = std::string_view(email).substr(at + 1);
  auto plain = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
             std::string_view("@<>()[],;:\"").find(c) != std::string_view::npos;
    });
  };
  return plain(local) && plain(domain) && domain.size() >= 3 &&
         domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

std::string NormaliseEmail(std::string email) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  email.erase(email.begin(), std::find_if(email.begin(), email.end(), not_space));
  email.erase(std::find_if(email.rbegin(), email.rend(), not_space).base(), email.end());
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return email;
}

Result<json> ParseBody(const HttpRequest& request) {
  if (request.body.empty()) return json::object();
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    return std::unexpected(
        AuthError(errors::auth::kBadJson, "Could not parse request body as JSON"));
  }
  return body;
}

std::string StringField(const json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Attempts are counted per account (an e-mail address, from any client) and, ten times as many,
// per client address: one office behind one address does not lock its people out, and an
// attacker who spreads guesses over many addresses still meets the account's limit.
struct Limiters {
  std::unique_ptr<RateLimiter> signin_account;
  std::unique_ptr<RateLimiter> signin_client;
  std::unique_ptr<RateLimiter> verify_address;
  std::unique_ptr<RateLimiter> verify_client;

  static Result<Limiters> Create(db::Database& db, const settings::Settings& s) {
    Limiters out;
    const int64_t window = s.rate_limit_window_seconds;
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
  AuthServiceImpl(AuthOptions o, Limiters limiters)
      : o_(std::move(o)),
        limits_(std::move(limiters)),
        redirects_(o_.settings.site_url.empty() ? o_.public_url : o_.settings.site_url,
                   o_.settings.additional_redirect_urls) {
    if (!o_.clock) o_.clock = [] { return std::chrono::system_clock::now(); };
  }

  int64_t NowSeconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(o_.clock().time_since_epoch()).count();
  }

  HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                      std::string_view path, std::string_view client) override {
    Result<HttpResponse> r = Route(request, caller, path, client);
    if (!r) return AuthErrorResponse(r.error());
    return std::move(*r);
  }

 private:
  // ---- time ---------------------------------------------------------------------------------

  std::string NowIso() const {
    const auto now = o_.clock();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03d}Z", buf, static_cast<int>(ms.count() % 1000));
  }

  bool IsBanned(const UserRow& u) const { return u.banned_until && *u.banned_until > NowIso(); }

  // Counts one attempt for key; 429 when the key is over its limit.
  Result<void> Limit(RateLimiter& limiter, std::string_view key) {
    auto allowed = limiter.Allow(key, NowSeconds());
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
    if (path == "admin/users" || path.starts_with("admin/users/")) {
      if (!caller || caller->role != Role::kServiceRole) {
        return Fail(errors::auth::kNotAdmin, "User not allowed");
      }
      std::string_view id = path == "admin/users" ? std::string_view() : path.substr(12);
      if (id.empty() && m == "GET") return AdminList(request);
      if (id.empty() && m == "POST") return AdminCreate(request);
      if (!id.empty() && id.find('/') == std::string_view::npos) {
        if (m == "GET") return AdminGet(std::string(id));
        if (m == "PUT") return AdminUpdate(request, std::string(id));
        if (m == "DELETE") return AdminDelete(std::string(id));
      }
    }
    return Fail(errors::auth::kNotFound, "Not found");
  }

  // ---- users --------------------------------------------------------------------------------

  static Result<std::optional<UserRow>> FindUser(db::Connection& c, std::string_view where,
                                                 const std::string& value) {
    const Value params[] = {value};
    auto rows = c.Query(fmt::format("SELECT {} FROM auth_users WHERE {} = ?1", kUserColumns, where),
                        params);
    if (!rows) return std::unexpected(rows.error());
    if (rows->rows.empty()) return std::optional<UserRow>();
    return std::optional<UserRow>(UserFromRow(rows->rows.front()));
  }

  Result<UserRow> LoadUser(db::Connection& c, const std::string& id) {
    auto u = FindUser(c, "id", id);
    if (!u) return std::unexpected(u.error());
    if (!*u) return Fail(errors::auth::kUserNotFound, "User not found");
    return std::move(**u);
  }

  Result<void> CheckPassword(const std::string& password) {
    if (password.size() < static_cast<size_t>(o_.settings.password_min_length)) {
      return Fail(errors::auth::kWeakPassword,
                  fmt::format("Password should be at least {} characters.",
                              o_.settings.password_min_length));
    }
    if (password.size() > 1024) {
      return Fail(errors::auth::kWeakPassword, "Password should be at most 1024 characters.");
    }
    return {};
  }

  // Inserts a user (and its application rows) in the open transaction.
  Result<UserRow> InsertUser(db::Connection& c, const std::string& email,
                             const std::string& password_hash, bool confirmed,
                             const json& user_metadata, const json& app_metadata) {
    UserRow u;
    u.id = RandomUuid();
    u.email = email;
    u.password_hash = password_hash;
    u.created_at = u.updated_at = NowIso();
    if (confirmed) u.email_confirmed_at = u.created_at;
    u.user_metadata = user_metadata.is_object() ? user_metadata : json::object();
    u.app_metadata = app_metadata.is_object() ? app_metadata : json::object();
    const Value params[] = {u.id,
                            u.email,
                            u.password_hash,
                            confirmed ? Value(u.created_at) : Value(db::Null{}),
                            u.app_metadata.dump(),
                            u.user_metadata.dump(),
                            u.created_at};
    auto ins = c.Execute(
        "INSERT INTO auth_users (id, email, encrypted_password, email_confirmed_at, "
        "raw_app_meta_data, raw_user_meta_data, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        params);
    if (!ins) {
      if (ins.error().code == "23505") {
        return Fail(errors::auth::kEmailExists,
                    "A user with this email address has already been registered");
      }
      return std::unexpected(ins.error());
    }
    if (o_.on_user_created) CALAMO_TRY(o_.on_user_created(c, u.id, u.email, u.user_metadata));
    return u;
  }

  // ---- sessions -----------------------------------------------------------------------------

  std::string IssueRefreshToken(db::Connection& c, const std::string& user_id,
                                const std::string& session_id, Result<void>& status) {
    const std::string token = RandomToken(24);
    const Value params[] = {Sha256Hex(token), user_id, session_id, NowIso()};
    auto ins = c.Execute(
        "INSERT INTO auth_refresh_tokens (token_hash, user_id, session_id, created_at) "
        "VALUES (?1, ?2, ?3, ?4)",
        params);
    if (!ins) status = std::unexpected(ins.error());
    return token;
  }

  json SessionJson(const UserRow& u, const std::string& session_id, const std::string& amr,
                   const std::string& refresh_token) {
    const int64_t now = NowSeconds();
    const int64_t exp = now + o_.settings.jwt_expiry_seconds;
    json app = u.app_metadata;
    app["provider"] = "email";
    app["providers"] = json::array({"email"});
    json claims = {{"aud", kAudience},
                   {"exp", exp},
                   {"iat", now},
                   {"iss", o_.public_url + "/auth/v1"},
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
    return {{"access_token", SignJwt(claims, o_.keys->jwt_secret)},
            {"token_type", "bearer"},
            {"expires_in", o_.settings.jwt_expiry_seconds},
            {"expires_at", exp},
            {"refresh_token", refresh_token},
            {"user", UserJson(u)}};
  }

  // Starts a session for the user in the open transaction and returns it as JSON.
  Result<json> StartSession(db::Connection& c, UserRow& u, const std::string& amr) {
    const std::string session_id = RandomUuid();
    const std::string now = NowIso();
    const Value params[] = {session_id, u.id, amr, now};
    CALAMO_TRY(
        c.Execute("INSERT INTO auth_sessions (id, user_id, amr, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?4)",
                  params));
    const Value upd[] = {now, u.id};
    CALAMO_TRY(c.Execute("UPDATE auth_users SET last_sign_in_at = ?1 WHERE id = ?2", upd));
    u.last_sign_in_at = now;
    Result<void> status;
    std::string refresh = IssueRefreshToken(c, u.id, session_id, status);
    CALAMO_TRY(status);
    return SessionJson(u, session_id, amr, refresh);
  }

  // The signed-in user behind an access token whose session still exists.
  Result<std::pair<UserRow, std::string>> RequireUser(db::Connection& c,
                                                      const Result<Caller>& caller) {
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
    auto u = FindUser(c, "id", caller->user_id);
    if (!u) return std::unexpected(u.error());
    if (!*u)
      return Fail(errors::auth::kUserFromTokenNotFound,
                  "User from sub claim in JWT does not exist");
    return std::make_pair(std::move(**u), session_id);
  }

  // ---- e-mail -------------------------------------------------------------------------------

  // Redirects are only honoured to our own site, loopback addresses or configured URLs: an open
  // redirect would hand the tokens in the link's fragment to anybody.
  std::string SafeRedirect(const std::optional<std::string>& wanted) const {
    return redirects_.Resolve(wanted);
  }

  // Creates a one-time token for a link and returns (link token, 6-digit code).
  Result<std::pair<std::string, std::string>> CreateOneTimeToken(db::Connection& c,
                                                                 const std::string& user_id,
                                                                 const std::string& type,
                                                                 const std::string& relates_to) {
    const Value del[] = {user_id, type};
    CALAMO_TRY(
        c.Execute("DELETE FROM auth_one_time_tokens WHERE user_id = ?1 AND token_type = ?2", del));
    const std::string token = RandomToken(24);
    const std::string code = RandomDigits(6);
    const Value params[] = {RandomUuid(),
                            user_id,
                            type,
                            Sha256Hex(token),
                            Sha256Hex(user_id + ":" + code),
                            relates_to,
                            NowSeconds() + o_.settings.one_time_token_expiry_seconds,
                            NowIso()};
    CALAMO_TRY(c.Execute(
        "INSERT INTO auth_one_time_tokens (id, user_id, token_type, token_hash, code_hash, "
        "relates_to, expires_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        params));
    return std::make_pair(token, code);
  }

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
    CALAMO_TRY(CheckPassword(password));
    json data = body->value("data", json::object());
    if (!data.is_object()) data = json::object();
    // supabase-js sends the widget's token here; checked before the costly hashing, used up
    // inside the transaction so one solution makes one account at most.
    std::string captcha;
    if (const auto meta = body->find("gotrue_meta_security");
        meta != body->end() && meta->is_object()) {
      captcha = StringField(*meta, "captcha_token");
    }
    if (o_.human_check) CALAMO_TRY(o_.human_check->Check(captcha, "signup"));
    auto hash = HashPassword(password);
    if (!hash) return std::unexpected(hash.error());
    const bool confirmed = o_.settings.mailer_autoconfirm;
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));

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
          auto existing = FindUser(c, "email", email);
          if (!existing) return std::unexpected(existing.error());
          if (*existing) {
            out.taken = true;
            return out;
          }
          auto user = InsertUser(c, email, *hash, confirmed, data, json::object());
          if (!user) return std::unexpected(user.error());
          out.user = std::move(*user);
          if (confirmed) {
            auto session = StartSession(c, out.user, "password");
            if (!session) return std::unexpected(session.error());
            out.session = std::move(*session);
          } else {
            auto token = CreateOneTimeToken(c, out.user.id, "signup", email);
            if (!token) return std::unexpected(token.error());
            out.token = token->first;
            out.user.confirmation_sent_at = NowIso();
            const Value p[] = {*out.user.confirmation_sent_at, out.user.id};
            CALAMO_TRY(
                c.Execute("UPDATE auth_users SET confirmation_sent_at = ?1 WHERE id = ?2", p));
            out.session = json{{"code", token->second}};
          }
          return out;
        });
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->taken) {
      // As the hosted service answers while confirmations are on: a user-shaped answer with no
      // identities, so the client can tell that the address is taken without a session.
      const std::string now = NowIso();
      return JsonResponse(200, {{"id", RandomUuid()},
                                {"aud", "authenticated"},
                                {"role", "authenticated"},
                                {"email", email},
                                {"phone", ""},
                                {"confirmation_sent_at", now},
                                {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                                {"user_metadata", json::object()},
                                {"identities", json::array()},
                                {"created_at", now},
                                {"updated_at", now},
                                {"is_anonymous", false}});
    }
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
    CALAMO_TRY(Limit(*limits_.signin_client, client));
    CALAMO_TRY(Limit(*limits_.signin_account, email));
    if (email.empty() || password.empty()) {
      return Fail(errors::auth::kValidationFailed, "missing email or phone");
    }
    auto user = o_.db->TransactValue<std::optional<UserRow>>(
        db::Access::kRead, [&](db::Connection& c) { return FindUser(c, "email", email); });
    if (!user) return std::unexpected(user.error());
    // A missing user costs the same hashing time as a wrong password, so timing does not tell
    // which addresses have accounts.
    static const std::string kDummy = HashPassword("calamo-dummy-password").value_or("");
    const bool ok = VerifyPassword(password, *user ? (*user)->password_hash : kDummy) && *user;
    if (!ok) return Fail(errors::auth::kInvalidCredentials, "Invalid login credentials");
    UserRow u = std::move(**user);
    if (IsBanned(u)) return Fail(errors::auth::kUserBanned, "User is banned");
    if (!u.email_confirmed_at) return Fail(errors::auth::kEmailNotConfirmed, "Email not confirmed");
    auto session = o_.db->TransactValue<json>(
        db::Access::kWrite, [&](db::Connection& c) { return StartSession(c, u, "password"); });
    if (!session) return std::unexpected(session.error());
    return JsonResponse(200, *session);
  }

  Result<HttpResponse> RefreshGrant(const HttpRequest& request) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string token = StringField(*body, "refresh_token");
    if (token.empty()) return Fail(errors::auth::kValidationFailed, "Refresh Token is required");
    const int64_t now = NowSeconds();
    // A reused token ends its session; that must be committed even though the request fails,
    // so the outcome is a value and the error is raised after the transaction.
    struct Outcome {
      std::optional<Error> error;
      json session;
    };
    auto outcome = o_.db->TransactValue<Outcome>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
          const Value params[] = {Sha256Hex(token)};
          auto rows = c.Query(
              "SELECT t.id, t.user_id, t.session_id, t.revoked, t.revoked_at, s.amr "
              "FROM auth_refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id "
              "WHERE t.token_hash = ?1",
              params);
          if (!rows) return std::unexpected(rows.error());
          if (rows->rows.empty()) {
            return Outcome{AuthError(errors::auth::kRefreshTokenNotFound,
                                     "Invalid Refresh Token: Refresh Token Not Found"),
                           {}};
          }
          const auto& r = rows->rows.front();
          const int64_t token_id = std::get<int64_t>(r[0]);
          const std::string user_id = Text(r[1]);
          const std::string session_id = Text(r[2]);
          const bool revoked = std::get<int64_t>(r[3]) != 0;
          const int64_t revoked_at =
              std::holds_alternative<int64_t>(r[4]) ? std::get<int64_t>(r[4]) : 0;
          const std::string amr = Text(r[5]);
          if (revoked && now - revoked_at >= o_.settings.refresh_token_reuse_interval_seconds) {
            // Reuse of a rotated token means it leaked: end the whole session.
            const Value s[] = {session_id};
            CALAMO_TRY(c.Execute("DELETE FROM auth_sessions WHERE id = ?1", s));
            return Outcome{AuthError(errors::auth::kRefreshTokenAlreadyUsed,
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
          (void)token_id;
          auto user = LoadUser(c, user_id);
          if (!user) return std::unexpected(user.error());
          if (IsBanned(*user)) {
            return Outcome{AuthError(errors::auth::kUserBanned, "User is banned"), {}};
          }
          const Value upd[] = {NowIso(), session_id};
          CALAMO_TRY(c.Execute("UPDATE auth_sessions SET updated_at = ?1 WHERE id = ?2", upd));
          Result<void> status;
          const std::string fresh = IssueRefreshToken(c, user_id, session_id, status);
          CALAMO_TRY(status);
          return Outcome{std::nullopt, SessionJson(*user, session_id, amr, fresh)};
        });
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->error) return std::unexpected(*outcome->error);
    return JsonResponse(200, outcome->session);
  }

  Result<HttpResponse> GetUser(const Result<Caller>& caller) {
    auto user = o_.db->TransactValue<std::pair<UserRow, std::string>>(
        db::Access::kRead, [&](db::Connection& c) { return RequireUser(c, caller); });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(user->first));
  }

  Result<HttpResponse> UpdateUser(const HttpRequest& request, const Result<Caller>& caller) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    std::optional<std::string> new_hash;
    const std::string password = StringField(*body, "password");
    if (body->contains("password")) {
      CALAMO_TRY(CheckPassword(password));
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
    std::optional<std::pair<std::string, std::string>> email_token;
    auto updated = o_.db->TransactValue<UserRow>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<UserRow> {
          auto found = RequireUser(c, caller);
          if (!found) return std::unexpected(found.error());
          UserRow u = std::move(found->first);
          const std::string& session_id = found->second;
          const std::string now = NowIso();
          if (new_hash) {
            if (VerifyPassword(password, u.password_hash)) {
              return Fail(errors::auth::kSamePassword,
                          "New password should be different from the old password.");
            }
            const Value p[] = {*new_hash, now, u.id};
            CALAMO_TRY(c.Execute(
                "UPDATE auth_users SET encrypted_password = ?1, updated_at = ?2 WHERE id = ?3", p));
            // A changed password ends every other session of the user.
            const Value s[] = {u.id, session_id};
            CALAMO_TRY(c.Execute("DELETE FROM auth_sessions WHERE user_id = ?1 AND id <> ?2", s));
            const Value t[] = {u.id};
            CALAMO_TRY(c.Execute(
                "DELETE FROM auth_one_time_tokens WHERE user_id = ?1 AND token_type = 'recovery'",
                t));
          }
          if (!new_email.empty() && new_email != u.email) {
            auto other = FindUser(c, "email", new_email);
            if (!other) return std::unexpected(other.error());
            if (*other) {
              return Fail(errors::auth::kEmailExists,
                          "A user with this email address has already been registered");
            }
            if (o_.settings.mailer_autoconfirm) {
              const Value p[] = {new_email, now, u.id};
              CALAMO_TRY(
                  c.Execute("UPDATE auth_users SET email = ?1, updated_at = ?2 WHERE id = ?3", p));
            } else {
              auto token = CreateOneTimeToken(c, u.id, "email_change", new_email);
              if (!token) return std::unexpected(token.error());
              email_token = *token;
              const Value p[] = {new_email, now, u.id};
              CALAMO_TRY(
                  c.Execute("UPDATE auth_users SET email_change = ?1, email_change_sent_at = ?2, "
                            "updated_at = ?2 WHERE id = ?3",
                            p));
            }
          }
          if (body->contains("data")) {
            const json& data = (*body)["data"];
            if (!data.is_object()) {
              return Fail(errors::auth::kValidationFailed, "User metadata must be an object");
            }
            json merged = u.user_metadata;
            merged.update(data);
            const Value p[] = {merged.dump(), now, u.id};
            CALAMO_TRY(c.Execute(
                "UPDATE auth_users SET raw_user_meta_data = ?1, updated_at = ?2 WHERE id = ?3", p));
          }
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
    const std::string scope = QueryParam(request.query, "scope").value_or("global");
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      auto found = RequireUser(c, caller);
      if (!found) return std::unexpected(found.error());
      const std::string& user_id = found->first.id;
      const std::string& session_id = found->second;
      if (scope == "local") {
        const Value p[] = {session_id};
        return Done(c.Execute("DELETE FROM auth_sessions WHERE id = ?1", p));
      }
      if (scope == "others") {
        const Value p[] = {user_id, session_id};
        return Done(c.Execute("DELETE FROM auth_sessions WHERE user_id = ?1 AND id <> ?2", p));
      }
      const Value p[] = {user_id};
      return Done(c.Execute("DELETE FROM auth_sessions WHERE user_id = ?1", p));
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
    struct Outcome {
      bool send = false;
      bool too_soon = false;
      std::string token, code;
    };
    auto outcome = o_.db->TransactValue<Outcome>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<Outcome> {
          Outcome out;
          auto user = FindUser(c, "email", email);
          if (!user) return std::unexpected(user.error());
          if (!*user) return out;  // the answer must not tell whether the address has an account
          const int64_t now = NowSeconds();
          const Value p[] = {(*user)->id};
          auto last = c.Query(
              "SELECT MAX(expires_at) FROM auth_one_time_tokens WHERE user_id = ?1 AND "
              "token_type = 'recovery'",
              p);
          if (!last) return std::unexpected(last.error());
          if (!last->rows.empty() && std::holds_alternative<int64_t>(last->rows[0][0])) {
            const int64_t sent =
                std::get<int64_t>(last->rows[0][0]) - o_.settings.one_time_token_expiry_seconds;
            if (now - sent < 60) {
              out.too_soon = true;
              return out;
            }
          }
          auto token = CreateOneTimeToken(c, (*user)->id, "recovery", email);
          if (!token) return std::unexpected(token.error());
          const Value u[] = {NowIso(), (*user)->id};
          CALAMO_TRY(c.Execute("UPDATE auth_users SET recovery_sent_at = ?1 WHERE id = ?2", u));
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
      if (!sent) return Fail(errors::auth::kUnexpectedFailure, "Error sending recovery email");
    }
    return JsonResponse(200, json::object());
  }

  // Consumes a one-time token (by link token or by e-mail and code) and applies it: confirms
  // the address, confirms an address change, or signs in for a password reset. Returns the
  // new session. Every code entered counts against the user's token of that type, right or
  // wrong, so the count holds however many requests arrive at once.
  Result<json> ConsumeToken(const std::string& type, const std::string& token_hash,
                            const std::string& email, const std::string& code) {
    std::string stored_type = type;
    if (type == "email" || type == "signup") stored_type = "signup";
    if (type == "magiclink") stored_type = "recovery";
    if (stored_type != "signup" && stored_type != "recovery" && stored_type != "email_change") {
      return Fail(errors::auth::kValidationFailed, "Verify requires a verification type");
    }
    const int64_t now = NowSeconds();
    // A wrong code must stay counted although the request fails, so refusals are values and
    // the error is raised after the transaction commits.
    struct Outcome {
      std::optional<Error> error;
      json session;
    };
    const Error invalid =
        AuthError(errors::auth::kOtpExpired, "Email link is invalid or has expired");
    auto outcome = o_.db->TransactValue<Outcome>(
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
            auto user =
                FindUser(c, stored_type == "email_change" ? "email_change" : "email", email);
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
            const int64_t attempts = std::get<int64_t>(found[4]);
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
          if (!row || std::get<int64_t>((*row)[3]) < now) return Outcome{invalid, {}};
          const std::string user_id = Text((*row)[1]);
          const std::string relates_to = Text((*row)[2]);
          {
            auto user = LoadUser(c, user_id);
            if (!user) return std::unexpected(user.error());
            // The token stays, unused: lifting the ban lets it work again while it lasts.
            if (IsBanned(*user))
              return Outcome{AuthError(errors::auth::kUserBannedVerify, "User is banned"), {}};
          }
          const Value del[] = {Text((*row)[0])};
          CALAMO_TRY(c.Execute("DELETE FROM auth_one_time_tokens WHERE id = ?1", del));
          const std::string now_iso = NowIso();
          if (stored_type == "signup") {
            const Value p[] = {now_iso, user_id};
            CALAMO_TRY(c.Execute(
                "UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, ?1), "
                "updated_at = ?1 WHERE id = ?2",
                p));
          } else if (stored_type == "email_change") {
            const Value p[] = {relates_to, now_iso, user_id};
            auto changed = c.Execute(
                "UPDATE auth_users SET email = ?1, email_change = NULL, updated_at = ?2 "
                "WHERE id = ?3",
                p);
            if (!changed) {
              if (changed.error().code == "23505") {
                return Fail(errors::auth::kEmailExists,
                            "A user with this email address has already been registered");
              }
              return std::unexpected(changed.error());
            }
          } else {
            // Following a reset link proves the address too.
            const Value p[] = {now_iso, user_id};
            CALAMO_TRY(c.Execute(
                "UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, ?1) "
                "WHERE id = ?2",
                p));
          }
          auto user = LoadUser(c, user_id);
          if (!user) return std::unexpected(user.error());
          auto session = StartSession(c, *user, stored_type == "recovery" ? "recovery" : "otp");
          if (!session) return std::unexpected(session.error());
          return Outcome{std::nullopt, std::move(*session)};
        });
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->error) return std::unexpected(*outcome->error);
    return std::move(outcome->session);
  }

  Result<HttpResponse> VerifyLink(const HttpRequest& request, std::string_view client) {
    CALAMO_TRY(Limit(*limits_.verify_client, client));
    const std::string token = QueryParam(request.query, "token").value_or("");
    const std::string type = QueryParam(request.query, "type").value_or("");
    const std::string redirect = SafeRedirect(QueryParam(request.query, "redirect_to"));
    const char sep = redirect.find('#') == std::string::npos ? '#' : '&';
    std::string fragment;
    auto session = token.empty() ? Result<json>(Fail(errors::auth::kOtpExpired, "x"))
                                 : ConsumeToken(type, Sha256Hex(token), "", "");
    if (session) {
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
    r.status = 303;
    r.SetHeader("Location", redirect + sep + fragment);
    r.SetHeader("Cache-Control", "no-store");
    return r;
  }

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
      CALAMO_TRY(Limit(*limits_.verify_address, email));
    }
    auto session = ConsumeToken(type, token_hash, email, code);
    if (!session) return std::unexpected(session.error());
    return JsonResponse(200, *session);
  }

  Result<HttpResponse> Settings() {
    return JsonResponse(
        200, {{"external", {{"email", true}, {"phone", false}, {"anonymous_users", false}}},
              {"disable_signup", o_.settings.disable_signup},
              {"mailer_autoconfirm", o_.settings.mailer_autoconfirm},
              {"phone_autoconfirm", false},
              {"sms_provider", ""},
              {"saml_enabled", false}});
  }

  // ---- administration -----------------------------------------------------------------------

  Result<HttpResponse> AdminList(const HttpRequest& request) {
    auto number = [&](const char* name, int64_t fallback) -> int64_t {
      auto v = QueryParam(request.query, name);
      if (!v || v->empty() || v->size() > 9 ||
          !std::all_of(v->begin(), v->end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return fallback;
      }
      return std::stoll(*v);
    };
    const int64_t page = std::max<int64_t>(1, number("page", 1));
    const int64_t per_page = std::clamp<int64_t>(number("per_page", 50), 1, 1000);
    struct Page {
      int64_t total = 0;
      std::vector<UserRow> users;
    };
    auto result =
        o_.db->TransactValue<Page>(db::Access::kRead, [&](db::Connection& c) -> Result<Page> {
          Page out;
          auto count = c.Query("SELECT COUNT(*) FROM auth_users");
          if (!count) return std::unexpected(count.error());
          out.total = std::get<int64_t>(count->rows[0][0]);
          const Value p[] = {per_page, (page - 1) * per_page};
          auto rows = c.Query(fmt::format("SELECT {} FROM auth_users ORDER BY created_at, id "
                                          "LIMIT ?1 OFFSET ?2",
                                          kUserColumns),
                              p);
          if (!rows) return std::unexpected(rows.error());
          for (const auto& r : rows->rows) out.users.push_back(UserFromRow(r));
          return out;
        });
    if (!result) return std::unexpected(result.error());
    json users = json::array();
    for (const auto& u : result->users) users.push_back(UserJson(u));
    HttpResponse r = JsonResponse(200, {{"users", users}, {"aud", "authenticated"}});
    r.SetHeader("X-Total-Count", std::to_string(result->total));
    const int64_t last = std::max<int64_t>(1, (result->total + per_page - 1) / per_page);
    std::string link;
    const std::string base = o_.public_url + "/auth/v1/admin/users";
    if (page < last) {
      link += fmt::format("<{}?page={}&per_page={}>; rel=\"next\", ", base, page + 1, per_page);
    }
    link += fmt::format("<{}?page={}&per_page={}>; rel=\"last\"", base, last, per_page);
    r.SetHeader("Link", link);
    return r;
  }

  Result<HttpResponse> AdminCreate(const HttpRequest& request) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string email = NormaliseEmail(StringField(*body, "email"));
    if (!IsValidEmail(email)) {
      return Fail(errors::auth::kValidationFailed,
                  "Unable to validate email address: invalid format");
    }
    std::string hash;
    const std::string password = StringField(*body, "password");
    if (!password.empty()) {
      CALAMO_TRY(CheckPassword(password));
      auto h = HashPassword(password);
      if (!h) return std::unexpected(h.error());
      hash = std::move(*h);
    }
    const bool confirmed = body->value("email_confirm", false) == true;
    auto user = o_.db->TransactValue<UserRow>(db::Access::kWrite, [&](db::Connection& c) {
      return InsertUser(c, email, hash, confirmed, body->value("user_metadata", json::object()),
                        body->value("app_metadata", json::object()));
    });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(*user));
  }

  Result<HttpResponse> AdminGet(const std::string& id) {
    auto user = o_.db->TransactValue<UserRow>(db::Access::kRead,
                                              [&](db::Connection& c) { return LoadUser(c, id); });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(*user));
  }

  Result<HttpResponse> AdminUpdate(const HttpRequest& request, const std::string& id) {
    auto body = ParseBody(request);
    if (!body) return std::unexpected(body.error());
    std::optional<std::string> hash;
    if (body->contains("password")) {
      const std::string password = StringField(*body, "password");
      CALAMO_TRY(CheckPassword(password));
      auto h = HashPassword(password);
      if (!h) return std::unexpected(h.error());
      hash = std::move(*h);
    }
    std::string email;
    if (body->contains("email")) {
      email = NormaliseEmail(StringField(*body, "email"));
      if (!IsValidEmail(email)) {
        return Fail(errors::auth::kValidationFailed,
                    "Unable to validate email address: invalid format");
      }
    }
    std::optional<std::string> banned_until;
    bool set_ban = false;
    if (body->contains("ban_duration")) {
      const std::string d = StringField(*body, "ban_duration");
      set_ban = true;
      if (d != "none") {
        // 1 to 6 digits and "h".
        const std::string_view hours = std::string_view(d).substr(0, d.empty() ? 0 : d.size() - 1);
        if (!d.ends_with('h') || hours.empty() || hours.size() > 6 ||
            !std::all_of(hours.begin(), hours.end(),
                         [](char ch) { return ch >= '0' && ch <= '9'; })) {
          return Fail(errors::auth::kValidationFailed,
                      "ban_duration must be \"none\" or hours like 24h");
        }
        const auto until = o_.clock() + std::chrono::hours(std::stoll(std::string(hours)));
        const std::time_t t = std::chrono::system_clock::to_time_t(until);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        banned_until = buf;
      }
    }
    auto user = o_.db->TransactValue<
        UserRow>(db::Access::kWrite, [&](db::Connection& c) -> Result<UserRow> {
      auto u = LoadUser(c, id);
      if (!u) return std::unexpected(u.error());
      const std::string now = NowIso();
      auto run = [&](std::string_view sql, std::vector<Value> params) -> Result<void> {
        auto r = c.Execute(sql, params);
        if (!r) {
          if (r.error().code == "23505") {
            return Fail(errors::auth::kEmailExists,
                        "A user with this email address has already been registered");
          }
          return std::unexpected(r.error());
        }
        return {};
      };
      if (hash) {
        CALAMO_TRY(run("UPDATE auth_users SET encrypted_password = ?1 WHERE id = ?2", {*hash, id}));
      }
      if (!email.empty())
        CALAMO_TRY(run("UPDATE auth_users SET email = ?1 WHERE id = ?2", {email, id}));
      if (body->value("email_confirm", false) == true) {
        CALAMO_TRY(
            run("UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, "
                "?1) WHERE id = ?2",
                {now, id}));
      }
      for (const char* field : {"user_metadata", "app_metadata"}) {
        if (!body->contains(field)) continue;
        if (!(*body)[field].is_object()) {
          return Fail(errors::auth::kValidationFailed, fmt::format("{} must be an object", field));
        }
        json merged = std::string(field) == "user_metadata" ? u->user_metadata : u->app_metadata;
        merged.update((*body)[field]);
        CALAMO_TRY(run(fmt::format("UPDATE auth_users SET {} = ?1 WHERE id = ?2",
                                   std::string(field) == "user_metadata" ? "raw_user_meta_data"
                                                                         : "raw_app_meta_data"),
                       {merged.dump(), id}));
      }
      if (set_ban) {
        CALAMO_TRY(run("UPDATE auth_users SET banned_until = ?1 WHERE id = ?2",
                       {banned_until ? Value(*banned_until) : Value(db::Null{}), id}));
        if (banned_until) {
          CALAMO_TRY(run("DELETE FROM auth_sessions WHERE user_id = ?1", {id}));
        }
      }
      CALAMO_TRY(run("UPDATE auth_users SET updated_at = ?1 WHERE id = ?2", {now, id}));
      return LoadUser(c, id);
    });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(*user));
  }

  Result<HttpResponse> AdminDelete(const std::string& id) {
    auto user = o_.db->TransactValue<UserRow>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<UserRow> {
          auto u = LoadUser(c, id);
          if (!u) return std::unexpected(u.error());
          const Value p[] = {id};
          CALAMO_TRY(c.Execute("DELETE FROM auth_users WHERE id = ?1", p));
          return u;
        });
    if (!user) return std::unexpected(user.error());
    return JsonResponse(200, UserJson(*user));
  }

  AuthOptions o_;
  Limiters limits_;
  RedirectPolicy redirects_;
};

}  // namespace

HttpResponse AuthErrorResponse(const Error& error) {
  return JsonResponse(
      error.http_status,
      {{"code", error.http_status}, {"error_code", error.code}, {"msg", error.message}});
}

Result<std::unique_ptr<AuthService>> AuthService::Create(AuthOptions options) {
  if (options.db == nullptr || options.keys == nullptr || options.mailer == nullptr) {
    return Fail(errors::auth::kUnexpectedFailure,
                "The auth service is missing its database, keys or mailer");
  }
  CALAMO_TRY(schema::MigrateBuiltinDocument(*options.db, "auth"));
  auto limiters = Limiters::Create(*options.db, options.settings);
  if (!limiters) return std::unexpected(limiters.error());
  return std::unique_ptr<AuthService>(
      new AuthServiceImpl(std::move(options), std::move(*limiters)));
}

}  // namespace calamo::backend::auth
