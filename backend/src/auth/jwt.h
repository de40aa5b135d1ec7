// HS256 JSON Web Tokens: the access tokens of signed-in users and the tokens of signed storage
// URLs. Only HS256 is accepted; "none" and every other algorithm are refused.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::auth {

std::string SignJwt(const nlohmann::json& claims, std::string_view secret);

enum class JwtFailure {
  kMalformed,      // not three Base64url parts of JSON
  kAlgorithm,      // alg is not HS256
  kSignature,      // signature does not match
  kExpired,        // exp is in the past
  kWrongAudience,  // aud does not match (only checked when an audience is expected)
};

struct JwtError {
  JwtFailure failure;
  std::string message;  // safe to show
};

// Verifies signature, algorithm, `exp` (required) and, when `audience` is not empty, `aud`.
// Returns the claims.
std::expected<nlohmann::json, JwtError> VerifyJwt(std::string_view token, std::string_view secret,
                                                  std::string_view audience, int64_t now);

}  // namespace calamo::backend::auth
