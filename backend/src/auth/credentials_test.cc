/*
 * Exercises CheckApiKey and ResolveCaller with hand-built requests and fixed keys, without a
 * server or a real clock. The first test covers where an API key may be sent and how exactly it
 * must match. The second runs a table of bearer values through ResolveCaller and expects either a
 * role or a 401 with a given code.
 */
#include "auth/credentials.h"

#include <gtest/gtest.h>

#include "auth/jwt.h"

namespace calamo::backend::auth {
namespace {

// Passed to ResolveCaller as the current time, so expiry cases are exact offsets from it and don't
// depend on when the test runs.
constexpr int64_t kNow = 1'700'000'000;

settings::Keys TestKeys() {
  return {"jwt-secret-jwt-secret-jwt-secret-jwt-secret", "sb_publishable_test", "sb_secret_test"};
}

// An empty argument leaves its header out altogether, so a case can tell a missing credential from
// a wrong one.
HttpRequest With(std::string apikey, std::string bearer) {
  HttpRequest r;
  r.method = "GET";
  r.path = "/rest/v1/books";
  if (!apikey.empty()) r.headers["apikey"] = apikey;
  if (!bearer.empty()) r.headers["authorization"] = "Bearer " + bearer;
  return r;
}

TEST(CredentialsTest, ApiKeyMustBeOneOfOurs) {
  const auto keys = TestKeys();
  EXPECT_TRUE(CheckApiKey(With("sb_publishable_test", ""), keys).has_value());
  EXPECT_TRUE(CheckApiKey(With("sb_secret_test", ""), keys).has_value());
  EXPECT_EQ(CheckApiKey(With("", ""), keys).error().code, kNoApiKey);
  // Differs from the real key only in the case of its last letter, so a case-insensitive or prefix
  // match would fail here.
  EXPECT_EQ(CheckApiKey(With("sb_publishable_tesT", ""), keys).error().code, kInvalidApiKey);
  // Without an apikey header, the key in the query string has to be found among the other
  // parameters.
  HttpRequest query = With("", "");
  query.query = "select=*&apikey=sb_publishable_test";
  EXPECT_TRUE(CheckApiKey(query, keys).has_value());
}

TEST(CredentialsTest, CallerFromBearer) {
  const auto keys = TestKeys();
  const std::string user_token = SignJwt(
      {{"sub", "u-1"}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", kNow + 100}},
      keys.jwt_secret);
  struct Case {
    const char* name;
    HttpRequest request;
    std::optional<Role> role;  // nullopt: refused
    // Left empty in accepted cases, where it is not read.
    std::string code;
  };
  // The refused tokens are all signed with the right secret, so each fails for the one thing its
  // name states: expiry one second in the past, no sub, or a role outside the accepted ones. Only
  // expiry has its own code; the others, like the bearer that is no token at all, expect
  // kJwtInvalid.
  const Case cases[] = {
      {"publishable key as bearer", With(keys.publishable_key, keys.publishable_key), Role::kAnon,
       ""},
      {"no bearer, publishable apikey", With(keys.publishable_key, ""), Role::kAnon, ""},
      {"service key", With(keys.service_role_key, keys.service_role_key), Role::kServiceRole, ""},
      {"user token", With(keys.publishable_key, user_token), Role::kAuthenticated, ""},
      {"expired token",
       With(keys.publishable_key, SignJwt({{"sub", "u-1"},
                                           {"role", "authenticated"},
                                           {"aud", "authenticated"},
                                           {"exp", kNow - 1}},
                                          keys.jwt_secret)),
       std::nullopt, std::string(kJwtExpired)},
      {"random bearer", With(keys.publishable_key, "hello"), std::nullopt,
       std::string(kJwtInvalid)},
      {"token without subject",
       With(keys.publishable_key,
            SignJwt({{"role", "authenticated"}, {"aud", "authenticated"}, {"exp", kNow + 5}},
                    keys.jwt_secret)),
       std::nullopt, std::string(kJwtInvalid)},
      {"unknown role",
       With(keys.publishable_key,
            SignJwt(
                {{"sub", "x"}, {"role", "postgres"}, {"aud", "authenticated"}, {"exp", kNow + 5}},
                keys.jwt_secret)),
       std::nullopt, std::string(kJwtInvalid)},
  };
  for (const auto& c : cases) {
    auto caller = ResolveCaller(c.request, keys, kNow);
    if (c.role) {
      ASSERT_TRUE(caller.has_value()) << c.name << ": " << caller.error().message;
      EXPECT_EQ(caller->role, *c.role) << c.name;
    } else {
      ASSERT_FALSE(caller.has_value()) << c.name;
      EXPECT_EQ(caller.error().http_status, 401) << c.name;
      EXPECT_EQ(caller.error().code, c.code) << c.name;
    }
  }
  EXPECT_EQ(ResolveCaller(With(keys.publishable_key, user_token), keys, kNow)->user_id, "u-1");
}

}  // namespace
}  // namespace calamo::backend::auth
