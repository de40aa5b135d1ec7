/*
 * Makes and checks download links that carry their own permission, by signing bucket, name and
 * expiry into a token that is good for that one object.
 */
#include "storage/signed_url.h"

#include <fmt/format.h>

#include "auth/jwt.h"

namespace calamo::backend::storage {

using nlohmann::json;

std::string SignedPath(std::string_view secret, int64_t now, const std::string& bucket,
                       const std::string& name, int64_t expires) {
  json claims = {{"url", bucket + "/" + name}, {"iat", now}, {"exp", now + expires}};
  return fmt::format("/object/sign/{}/{}?token={}", bucket, name, auth::SignJwt(claims, secret));
}

Result<void> CheckSignedToken(std::string_view token, std::string_view secret, int64_t now,
                              const std::string& bucket, const std::string& name) {
  auto claims = auth::VerifyJwt(token, secret, "", now);
  if (!claims) return Fail(errors::storage::kInvalidJwt, claims.error().message);
  // A token without "url" gives "", which never equals the expected text because that holds at
  // least the slash.
  if (claims->value("url", "") != bucket + "/" + name) {
    return Fail(errors::storage::kInvalidSignature, "The signature is not valid");
  }
  return {};
}

Result<int64_t> ExpiresIn(const json& body) {
  auto it = body.find("expiresIn");
  // The range is checked on the double before the cast, so the cast cannot overflow; 1.5 passes
  // and becomes 1.
  if (it == body.end() || !it->is_number() || it->get<double>() < 1 ||
      it->get<double>() > static_cast<double>(kMaxSignedSeconds)) {
    return Fail(errors::storage::kInvalidRequest, "expiresIn must be a positive number of seconds");
  }
  return static_cast<int64_t>(it->get<double>());
}

}  // namespace calamo::backend::storage
