/*
 * Turns a password into an Argon2id string and checks passwords against such strings. Verification
 * takes the costs from the stored string, so changing the constants here affects new hashes only
 * and old ones still verify.
 */
#include "auth/password.h"

#include <argon2.h>

#include <vector>

#include "auth/crypto.h"

namespace calamo::backend::auth {
namespace {
// OWASP's recommended Argon2id floor: 19 MiB, two passes, one lane. About 25 ms here, which also
// slows guessing.
constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19 * 1024;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  // 16 random bytes encode to 22 Base64url characters; keeping the first 16 gives the salt the
  // length that argon2_encodedlen is told below.
  const std::string salt = RandomToken(kSaltBytes).substr(0, kSaltBytes);
  const size_t len =
      argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id);
  std::vector<char> encoded(len);
  const int rc =
      argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(),
                            salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return Fail(errors::auth::kUnexpectedFailure, "Could not hash the password");
  return std::string(encoded.data());
}

bool VerifyPassword(std::string_view password, const std::string& encoded) {
  if (!encoded.starts_with("$argon2id$")) return false;
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

}  // namespace calamo::backend::auth
