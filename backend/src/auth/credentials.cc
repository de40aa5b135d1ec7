/*
 * Turns the credentials of a request into a Caller. ResolveCaller takes the bearer token, or the
 * apikey without one, compares it with the two configured keys and otherwise verifies it as a JWT
 * whose claims decide the role. CheckApiKey looks at the apikey alone and accepts only the two
 * keys, never a JWT. No state is kept between calls, and the time is passed in.
 */
#include "auth/credentials.h"

#include "auth/crypto.h"
#include "auth/jwt.h"

namespace calamo::backend::auth {
namespace {

std::optional<std::string> ApiKeyOf(const HttpRequest& request) {
  if (auto h = request.Header("apikey")) return std::string(*h);
  // Browsers cannot set headers on <img> or WebSocket requests; Supabase accepts ?apikey=.
  std::string_view q = request.query;
  // For "a=1&apikey=K" the first pass drops "a=1&" and the second returns what follows the 7
  // characters of "apikey=".
  while (!q.empty()) {
    const size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    if (pair.starts_with("apikey=")) return std::string(pair.substr(7));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool IsKey(std::string_view value, const settings::Keys& keys) {
  return ConstantTimeEquals(value, keys.publishable_key) ||
         ConstantTimeEquals(value, keys.service_role_key);
}

}  // namespace

// The scheme matches in any letter case. The result is a view into the request's header, so it
// must not outlive the request. A header with nothing after the scheme gives an empty token, not
// nullopt, so ResolveCaller does not fall back to the apikey.
std::optional<std::string_view> BearerToken(const HttpRequest& request) {
  auto h = request.Header("authorization");
  if (!h) return std::nullopt;
  std::string_view v = *h;
  if (v.size() < 7) return std::nullopt;
  std::string scheme(v.substr(0, 7));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return std::nullopt;
  v.remove_prefix(7);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

Result<void> CheckApiKey(const HttpRequest& request, const settings::Keys& keys) {
  auto key = ApiKeyOf(request);
  if (!key) {
    return Fail(errors::server::kNoApiKey, "No API key found in request", "",
                "No `apikey` request header or url param was found.");
  }
  if (!IsKey(*key, keys)) return Fail(errors::server::kInvalidApiKey, "Invalid API key");
  return {};
}

Result<Caller> ResolveCaller(const HttpRequest& request, const settings::Keys& keys, int64_t now) {
  std::string_view token;
  // Owns the text that `token` views, so it has to live until the token is verified.
  std::optional<std::string> apikey;
  if (auto bearer = BearerToken(request)) {
    token = *bearer;
  } else {
    apikey = ApiKeyOf(request);
    if (!apikey) return Caller{};
    token = *apikey;
  }
  if (ConstantTimeEquals(token, keys.publishable_key)) return Caller{};
  if (ConstantTimeEquals(token, keys.service_role_key)) {
    return Caller{Role::kServiceRole, "", nlohmann::json{{"role", "service_role"}}};
  }
  auto claims = VerifyJwt(token, keys.jwt_secret, kAudience, now);
  if (!claims) {
    if (claims.error().failure == JwtFailure::kExpired) {
      return Fail(errors::server::kJwtExpired, "JWT expired");
    }
    return Fail(claims.error().failure == JwtFailure::kWrongAudience ? errors::server::kJwtExpired
                                                                     : errors::server::kJwtInvalid,
                claims.error().message);
  }
  const std::string role = claims->value("role", "");
  if (role == "authenticated") {
    // A missing, non-string or empty subject is refused, so an authenticated Caller always carries
    // a user id.
    auto sub = claims->find("sub");
    if (sub == claims->end() || !sub->is_string() || sub->get<std::string>().empty()) {
      return Fail(errors::server::kJwtInvalid, "JWT has no subject");
    }
    // Braced arguments are evaluated left to right, so the subject is copied before the claims are
    // moved.
    return Caller{Role::kAuthenticated, sub->get<std::string>(), std::move(*claims)};
  }
  if (role == "anon") return Caller{Role::kAnon, "", std::move(*claims)};
  if (role == "service_role") return Caller{Role::kServiceRole, "", std::move(*claims)};
  return Fail(errors::server::kJwtInvalid, "JWT role is not allowed");
}

}  // namespace calamo::backend::auth
