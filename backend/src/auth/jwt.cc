/*
 * Builds and checks compact HS256 tokens on top of the Base64url and HMAC helpers. VerifyJwt goes
 * from form to algorithm to signature, and looks at expiry and audience only once the signature
 * matches. The first failed check decides the JwtFailure, so reordering them changes what callers
 * see.
 */
#include "auth/jwt.h"

#include "auth/crypto.h"

namespace calamo::backend::auth {

// Claims are signed as given and nothing is added; without an "exp" the token is later refused by
// VerifyJwt.
std::string SignJwt(const nlohmann::json& claims, std::string_view secret) {
  const std::string header = Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  const std::string payload = Base64UrlEncode(claims.dump());
  std::string signing_input = header + "." + payload;
  return signing_input + "." + Base64UrlEncode(HmacSha256(secret, signing_input));
}

std::expected<nlohmann::json, JwtError> VerifyJwt(std::string_view token, std::string_view secret,
                                                  std::string_view audience, int64_t now) {
  auto fail = [](JwtFailure f, std::string m) {
    return std::unexpected(JwtError{f, std::move(m)});
  };
  const size_t dot1 = token.find('.');
  // A missing first dot carries over into dot2, so one test covers both. Exactly two dots pass.
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return fail(JwtFailure::kMalformed, "Expected 3 parts in JWT; got a different number");
  }
  auto header_text = Base64UrlDecode(token.substr(0, dot1));
  // The middle part lies between the dots: in "aa.bbb.c" they are at 2 and 6, so its length is 6 -
  // 2 - 1 = 3.
  auto payload_text = Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = Base64UrlDecode(token.substr(dot2 + 1));
  if (!header_text || !payload_text || !signature) {
    return fail(JwtFailure::kMalformed, "JWT is not valid Base64url");
  }
  // Parsing without exceptions gives a discarded value for bad JSON, which fails the object test
  // below.
  auto header = nlohmann::json::parse(*header_text, nullptr, false);
  auto claims = nlohmann::json::parse(*payload_text, nullptr, false);
  if (!header.is_object() || !claims.is_object()) {
    return fail(JwtFailure::kMalformed, "JWT parts are not JSON objects");
  }
  // The algorithm is fixed by us, never taken from the token: that closes "alg: none" and
  // key-confusion attacks.
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") {
    return fail(JwtFailure::kAlgorithm, "Wrong or unsupported encoding algorithm");
  }
  // The MAC covers the token's text as received. Serialising the parsed JSON again could change
  // spacing or key order and break the match.
  const std::string expected = HmacSha256(secret, token.substr(0, dot2));
  if (!ConstantTimeEquals(expected, *signature)) {
    return fail(JwtFailure::kSignature, "JWT cryptographic operation failed");
  }
  auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) {
    return fail(JwtFailure::kMalformed, "JWT has no expiry");
  }
  // A token is already expired in the second named by exp. Reading it as a double accepts
  // fractional times as well.
  if (exp->get<double>() <= static_cast<double>(now)) {
    return fail(JwtFailure::kExpired, "JWT expired");
  }
  // An empty audience skips the check. Otherwise aud may be a string or an array with at least one
  // matching string; a missing claim or another type is refused.
  if (!audience.empty()) {
    bool ok = false;
    auto aud = claims.find("aud");
    if (aud != claims.end()) {
      if (aud->is_string()) ok = *aud == audience;
      if (aud->is_array()) {
        for (const auto& a : *aud) ok = ok || (a.is_string() && a == audience);
      }
    }
    if (!ok) return fail(JwtFailure::kWrongAudience, "JWT not in audience");
  }
  return claims;
}

}  // namespace calamo::backend::auth
