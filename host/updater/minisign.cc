/*
 * Decodes minisign public keys and checks signature files against a message, with libsodium doing
 * the Base64, hashing and Ed25519 work. VerifyMinisign checks the layout, algorithm and key id
 * first, then the signature over the message, then the one over the trusted comment, and returns
 * that comment only when all of them hold. Decoded blobs are cut at fixed offsets, so their size
 * checks must stay ahead of the copies.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;  // 64

bool SodiumReady() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, hence `>=
  // 0`. The static runs it once, even with several threads, and a failure is remembered.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their "\n" / "\r\n" endings; a final line break does not add an empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b";
  // empty text gives no lines at all.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit, `end + 1` would wrap to 0, nothing would be removed, and the loop would
    // never finish.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Result<std::string> DecodeBase64(std::string_view text) {
  if (!SodiumReady()) return Error("the cryptography library could not start");
  // Four characters carry three bytes, and the extra 3 cover an incomplete last group. A
  // 56-character key line gets room for 45 bytes and uses 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium leaves it to the caller to notice text it did not consume.
  // Comparing it with the end of the input is what refuses valid Base64 followed by something
  // else.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Error("not valid Base64");
  }
  out.resize(length);
  return out;
}

std::string KeyIdHex(const std::array<std::uint8_t, 8>& key_id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string hex;
  // Walking backwards puts the most significant byte first: bytes 01 02 ... 08 print as
  // 0807060504030201. Two digits per byte keep the leading zeros.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) hex += fmt::format("{:02X}", *it);
  return hex;
}

Result<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  auto lines = Lines(text);
  // A first line is dropped only if it is an untrusted comment; any other two-line text still has
  // two lines below and is refused.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
    lines.erase(lines.begin());
  }
  if (lines.size() != 1) return Error("the updater public key is not a minisign public key");
  auto bytes = DecodeBase64(lines[0]);
  // The blob is 42 bytes: algorithm at 0, key id at 2, key at 10. Keys must say "Ed", even though
  // signatures may say "Ed" or "ED".
  if (!bytes || bytes->size() != 2 + 8 + 32 || !bytes->starts_with("Ed")) {
    return Error("the updater public key is not a minisign Ed25519 public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<MinisignPublicKey> DecodeMinisignPublicKey(std::string_view base64) {
  // There are two layers of Base64: this one wraps the whole file, and the key line inside is
  // decoded by ParseMinisignPublicKey.
  auto file = DecodeBase64(base64);
  if (!file) return Error("the updater public key is not valid Base64");
  return ParseMinisignPublicKey(*file);
}

Result<std::string> VerifyMinisign(const MinisignPublicKey& key, std::string_view signature_file,
                                   std::string_view message) {
  if (!SodiumReady()) return Error("the cryptography library could not start");
  auto lines = Lines(signature_file);
  // The count is tested first because the other conditions index into `lines`.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return Error("the update signature is not a minisign signature");
  }
  auto signature = DecodeBase64(lines[1]);
  if (!signature || signature->size() != 2 + 8 + kSignatureSize) {
    return Error("the update signature is not a minisign signature");
  }
  // This view, like `sig` below, points into `signature`, which has to stay alive and unchanged
  // until the end.
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return Error("the update signature uses an unsupported algorithm");
  }
  std::array<std::uint8_t, 8> key_id;
  std::memcpy(key_id.data(), signature->data() + 2, 8);
  // The id is just a label that allows a clearer message; a matching id proves nothing until the
  // signature has been verified.
  if (key_id != key.key_id) {
    return Error(
        fmt::format("the update was signed with key {}, but this program only trusts key {}",
                    KeyIdHex(key_id), KeyIdHex(key.key_id)));
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  int verified = -1;
  if (algorithm == "ED") {
    // The digest must be the full 64 bytes, since its length is part of what was signed.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
  } else {
    verified =
        crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key.key.data());
  }
  if (verified != 0) return Error("the update package's signature does not match: refusing it");

  auto global = DecodeBase64(lines[3]);
  if (!global || global->size() != kSignatureSize) {
    return Error("the update signature's trusted comment signature is malformed");
  }
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // Only the 64 raw signature bytes go in, without the algorithm and key id, followed by the
  // comment without its prefix. For "calamo test release" that makes 64 + 19 = 83 bytes.
  std::string signed_comment(reinterpret_cast<const char*>(sig), kSignatureSize);
  signed_comment += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return Error("the update signature's trusted comment was altered: refusing the update");
  }
  return std::string(comment);
}

}  // namespace calamo::updater
