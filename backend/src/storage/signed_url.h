// Signed download addresses: "/object/sign/BUCKET/NAME?token=JWT" where the token, signed with
// the service's JWT secret, names "BUCKET/NAME" in its "url" claim and expires.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::storage {

// The most a signed address may live: ten years.
inline constexpr int64_t kMaxSignedSeconds = int64_t{60} * 60 * 24 * 365 * 10;

// The address (below /storage/v1) that lets anyone read the object for `expires` seconds from
// `now`. The client passes it through encodeURI itself, so the name goes in unencoded.
std::string SignedPath(std::string_view secret, int64_t now, const std::string& bucket,
                       const std::string& name, int64_t expires);

// Checks a signed address's token for the object: 400 InvalidJWT when it is malformed, forged
// or expired, 400 InvalidSignature when it names another object.
Result<void> CheckSignedToken(std::string_view token, std::string_view secret, int64_t now,
                              const std::string& bucket, const std::string& name);

// The body's "expiresIn": a number of seconds from 1 to kMaxSignedSeconds (400 otherwise).
Result<int64_t> ExpiresIn(const nlohmann::json& body);

}  // namespace calamo::backend::storage
