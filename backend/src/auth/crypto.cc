/*
 * Wraps libsodium's random, Base64, hash and MAC functions behind std::string interfaces. Each
 * helper runs EnsureCrypto first, because libsodium must be initialised before use. Binary results
 * are carried in std::string with an explicit length, while text results come from NUL-terminated
 * buffers.
 */
#include "auth/crypto.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace calamo::backend::auth {

void EnsureCrypto() {
  // A function-local static is initialised once even when threads race here. A failure is
  // remembered too, so later calls throw as well.
  static const bool ready = [] { return sodium_init() >= 0; }();
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// The length counts bytes, not characters: 24 bytes become 32 characters of text.
std::string RandomToken(size_t n) {
  EnsureCrypto();
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return Base64UrlEncode(bytes);
}

std::string RandomAlnum(size_t n) {
  EnsureCrypto();
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // randombytes_uniform avoids the bias that a plain remainder by 62 would give to the first
    // letters.
    out.push_back(kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))]);
  }
  return out;
}

std::string RandomDigits(size_t n) {
  EnsureCrypto();
  std::string out;
  // Leading zeros are kept, so the result is text of exactly n characters and must not be turned
  // into a number and back.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

std::string RandomUuid() {
  EnsureCrypto();
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // The high four bits become the version, 4, and the top two bits of byte 8 the variant: 0xab
  // turns into 0x4b here, and 0xff into 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

namespace {
std::string Encode(std::string_view bytes, int variant) {
  EnsureCrypto();
  // The macro's length includes the terminating NUL, which is where the string built below ends;
  // 32 bytes give 43 characters unpadded, in a buffer of 44.
  std::vector<char> out(sodium_base64_ENCODED_LEN(bytes.size(), variant));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  return std::string(out.data());
}
}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  return Encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string Base64Encode(std::string_view bytes) {
  return Encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  EnsureCrypto();
  // Decoded data is never longer than its text, so this is room enough; len later trims it.
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a foreign character without failing, so the end must
  // be compared with the end of the text to refuse trailing junk. Empty text decodes to an empty
  // string, not to nullopt.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string Sha256Hex(std::string_view data) {
  EnsureCrypto();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  EnsureCrypto();
  crypto_auth_hmacsha256_state state;
  // The multi-part interface is used because it takes a key of any length; the one-shot call
  // expects a fixed size.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&state, mac);
  // The MAC may contain zero bytes, so the length has to be given.
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  EnsureCrypto();
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must match first.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace calamo::backend::auth
