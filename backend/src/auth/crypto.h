// Small cryptographic helpers on libsodium: random tokens, Base64url, SHA-256 and HMAC-SHA256.
// Thread-safe; EnsureCrypto() is called by every helper so callers need no set-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calamo::backend::auth {

void EnsureCrypto();

// `n` random bytes encoded as Base64url without padding.
std::string RandomToken(size_t n);
// `n` characters drawn uniformly from [A-Za-z0-9].
std::string RandomAlnum(size_t n);
// `n` random decimal digits (one-time codes).
std::string RandomDigits(size_t n);
// A random version-4 UUID in lower-case text form.
std::string RandomUuid();

std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

// Lower-case hex SHA-256 of data; refresh and one-time tokens are stored this way.
std::string Sha256Hex(std::string_view data);
// Raw 32-byte HMAC-SHA256.
std::string HmacSha256(std::string_view key, std::string_view data);
// Compares in time independent of where the inputs differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace calamo::backend::auth
