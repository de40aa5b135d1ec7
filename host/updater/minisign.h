// Verification of minisign signatures with libsodium.
//
// A public-key file is two lines: "untrusted comment: ..." and Base64 of "Ed" + 8-byte key id +
// 32-byte Ed25519 key. A signature file is four lines: an untrusted comment; Base64 of the
// algorithm ("Ed": Ed25519 over the file, "ED": Ed25519 over its 64-byte BLAKE2b hash) + key id +
// 64-byte signature; "trusted comment: ..."; Base64 of the global signature, Ed25519 over the
// signature bytes followed by the trusted comment, which ties the comment to the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace calamo::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

// The key id as minisign prints it (16 upper-case hex digits).
std::string KeyIdHex(const std::array<std::uint8_t, 8>& key_id);

// Reads a public-key file (two lines) or its bare Base64 key line.
[[nodiscard]] host::Result<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);

// Reads the compiled form: Base64 of the whole public-key file.
[[nodiscard]] host::Result<MinisignPublicKey> DecodeMinisignPublicKey(std::string_view base64);

// Checks that `signature_file` (the text of a .minisig file) was made over `message` by `key`,
// including its trusted comment. Returns the trusted comment.
[[nodiscard]] host::Result<std::string> VerifyMinisign(const MinisignPublicKey& key,
                                                       std::string_view signature_file,
                                                       std::string_view message);

// Decodes standard Base64 (line breaks ignored); nothing on malformed input.
[[nodiscard]] host::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace calamo::updater
