/*
 * Checks that VerifyJwt accepts what SignJwt makes and names the right failure for each kind of
 * bad token. The refusals are table-driven, with time and audience held fixed, so a row differs
 * from a good token in what its name says.
 */
#include "auth/jwt.h"

#include <gtest/gtest.h>

#include "auth/crypto.h"

namespace calamo::backend::auth {
namespace {

constexpr std::string_view kSecret = "a-test-secret-of-enough-length-1234567890";
constexpr int64_t kNow = 1'700'000'000;

// Signs correctly under any header text, which SignJwt can't do because its header is fixed. A
// refusal of such a token is therefore due to the header alone.
std::string Forge(std::string_view header, const nlohmann::json& claims, std::string_view secret) {
  const std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(claims.dump());
  return input + "." + Base64UrlEncode(HmacSha256(secret, input));
}

TEST(JwtTest, SignedTokenVerifiesAndKeepsClaims) {
  nlohmann::json claims = {{"sub", "u1"}, {"aud", "authenticated"}, {"exp", kNow + 60}};
  auto verified = VerifyJwt(SignJwt(claims, kSecret), kSecret, "authenticated", kNow);
  ASSERT_TRUE(verified.has_value()) << verified.error().message;
  EXPECT_EQ((*verified)["sub"], "u1");
}

TEST(JwtTest, RefusesEveryKindOfBadToken) {
  const nlohmann::json good = {{"sub", "u1"}, {"aud", "authenticated"}, {"exp", kNow + 60}};
  const std::string valid = SignJwt(good, kSecret);
  struct Case {
    const char* name;
    std::string token;
    JwtFailure failure;
  };
  // The empty signature still decodes as Base64url, so that row gets as far as the algorithm
  // check. "changed payload" keeps the valid token's header and signature around new claims.
  // "expired" sets exp equal to kNow, pinning the boundary as already expired. "not base64" has
  // two dots, so it passes the part count and fails in decoding.
  const Case cases[] = {
      {"alg none", Forge(R"({"alg":"none"})", good, kSecret), JwtFailure::kAlgorithm},
      {"alg none, empty signature",
       Base64UrlEncode(R"({"alg":"none"})") + "." + Base64UrlEncode(good.dump()) + ".",
       JwtFailure::kAlgorithm},
      {"alg HS512", Forge(R"({"alg":"HS512"})", good, kSecret), JwtFailure::kAlgorithm},
      {"wrong key", SignJwt(good, "another-secret"), JwtFailure::kSignature},
      {"changed payload",
       valid.substr(0, valid.find('.') + 1) +
           Base64UrlEncode(
               nlohmann::json{{"sub", "admin"}, {"aud", "authenticated"}, {"exp", kNow + 60}}
                   .dump()) +
           valid.substr(valid.rfind('.')),
       JwtFailure::kSignature},
      {"expired", SignJwt({{"aud", "authenticated"}, {"exp", kNow}}, kSecret),
       JwtFailure::kExpired},
      {"no expiry", SignJwt({{"aud", "authenticated"}}, kSecret), JwtFailure::kMalformed},
      {"wrong audience", SignJwt({{"aud", "other"}, {"exp", kNow + 60}}, kSecret),
       JwtFailure::kWrongAudience},
      {"two parts", "abc.def", JwtFailure::kMalformed},
      {"four parts", valid + ".x", JwtFailure::kMalformed},
      {"not base64", "!!.??.**", JwtFailure::kMalformed},
  };
  for (const auto& c : cases) {
    auto r = VerifyJwt(c.token, kSecret, "authenticated", kNow);
    // ASSERT rather than EXPECT, because error() may not be read when a value is present.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().failure, c.failure) << c.name;
  }
}

}  // namespace
}  // namespace calamo::backend::auth
