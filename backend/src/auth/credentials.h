// Establishes who calls: the apikey check and the bearer token, turned into a Caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "settings/settings.h"

namespace calamo::backend::auth {

inline constexpr std::string_view kAudience = "authenticated";

// Codes of the errors below, shared by every API area (each renders them in its own shape).
inline constexpr std::string_view kNoApiKey = errors::server::kNoApiKey.code;
inline constexpr std::string_view kInvalidApiKey = errors::server::kInvalidApiKey.code;
inline constexpr std::string_view kJwtExpired = errors::server::kJwtExpired.code;
inline constexpr std::string_view kJwtInvalid = errors::server::kJwtInvalid.code;

// The apikey of the request (header, else the `apikey` query parameter) must be the publishable
// or the service role key: 401 otherwise.
Result<void> CheckApiKey(const HttpRequest& request, const settings::Keys& keys);

// The Caller of a request from its bearer token, or from its apikey when it has none:
// publishable key → anon, service role key → service_role, a valid HS256 access token of ours →
// its role (authenticated with `sub`); anything else → 401 (PGRST303 "JWT expired" for an
// expired token, PGRST301 otherwise).
Result<Caller> ResolveCaller(const HttpRequest& request, const settings::Keys& keys, int64_t now);

// The token after "Bearer " in the Authorization header, if any.
std::optional<std::string_view> BearerToken(const HttpRequest& request);

}  // namespace calamo::backend::auth
