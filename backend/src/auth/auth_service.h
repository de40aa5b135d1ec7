// The authentication API under /auth/v1: the GoTrue endpoints that supabase-js calls (sign-up,
// password and refresh-token grants, user, logout, recover, verify, settings, admin users).
// Users, sessions, refresh tokens (stored hashed) and one-time tokens live in the database's
// "auth" component.
//
// Threads: Handle() is called from many handler threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "auth/human_check.h"
#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "db/database.h"
#include "mail/mailer.h"
#include "settings/settings.h"

namespace calamo::backend::auth {

// Creates the application rows of a new user inside the sign-up transaction.
using UserCreatedHook =
    std::function<Result<void>(db::Connection&, std::string_view user_id, std::string_view email,
                               const nlohmann::json& user_metadata)>;

// A user signed in, inside the transaction that starts the session.
using UserSignedInHook = std::function<Result<void>(db::Connection&, std::string_view user_id)>;

// A user's sign-in address changed, inside the transaction that changed it.
using EmailChangedHook =
    std::function<Result<void>(db::Connection&, std::string_view user_id, std::string_view email)>;

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct AuthOptions {
  db::Database* db = nullptr;            // outlives the service
  const settings::Keys* keys = nullptr;  // outlives the service
  settings::Settings settings;
  mail::Mailer* mailer = nullptr;      // outlives the service
  std::string public_url;              // "http://host:port", for links in e-mails
  UserCreatedHook on_user_created;     // may be empty
  UserSignedInHook on_user_signed_in;  // may be empty
  EmailChangedHook on_email_changed;   // may be empty
  Clock clock;                         // empty means the system clock
  // When set, sign-up requires a solved challenge as gotrue_meta_security.captcha_token, and
  // uses it up. Outlives the service.
  const HumanCheck* human_check = nullptr;
  // The desktop program's own service (see ServiceOptions::desktop); told in GET settings.
  bool desktop = false;
};

class AuthService {
 public:
  // Applies the auth component's migrations.
  static Result<std::unique_ptr<AuthService>> Create(AuthOptions options);
  virtual ~AuthService() = default;

  // Answers a request under /auth/v1/. `path` follows "/auth/v1/" (e.g. "token"); `caller` is
  // the result of resolving the request's credentials; `client` identifies the peer for rate
  // limits. Never throws.
  virtual HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                              std::string_view path, std::string_view client) = 0;

  // Current time in seconds, from the service's clock (for token checks elsewhere).
  virtual int64_t NowSeconds() const = 0;
};

// The auth area's error body, GoTrue's shape: {"code": status, "error_code": code, "msg": message}.
HttpResponse AuthErrorResponse(const Error& error);

}  // namespace calamo::backend::auth
