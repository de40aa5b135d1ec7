/*
 * Runs VerifyMinisign and the key decoders against keys and signatures produced for each test, and
 * checks the built-in public key. The fixture makes two key pairs and one small package in a
 * scratch folder, and keeps the first public key decoded as the one to verify with. Tests then
 * change one thing at a time, such as the package, the comment, the key or a line, so that a
 * refusal can be traced to a single check.
 */
#include "updater/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/test_support.h"
#include "updater/updater_build_config.h"

namespace calamo::updater {
namespace {

using ::testing::HasSubstr;
using testing::MakeMinisignKeys;
using testing::MinisignKeys;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// Signatures made by the real minisign tool, in both of its formats.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = MakeMinisignKeys(scratch_.path() / "keys");
    other_keys_ = MakeMinisignKeys(scratch_.path() / "other");
    package_ = scratch_.path() / "package.tar.gz";
    WriteFile(package_, "package bytes\n");
    auto key = DecodeMinisignPublicKey(keys_.PublicKeyBase64());
    // A fatal failure in SetUp keeps the test body from running, so tests can rely on `key_` being
    // filled.
    ASSERT_TRUE(key.has_value()) << key.error();
    key_ = *key;
  }

  ScratchDir scratch_;
  MinisignKeys keys_, other_keys_;
  std::filesystem::path package_;
  MinisignPublicKey key_{};
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const std::string signature = keys_.Sign(package_, legacy);
    // The algorithm is the first thing encoded on the signature line, so two Base64 characters
    // reveal it, and the "\n" ties the match to the start of a line. This makes sure the two
    // rounds really cover two formats.
    EXPECT_THAT(signature, HasSubstr(legacy ? "\nRW" : "\nRU"));  // "Ed" / "ED" in Base64
    auto comment = VerifyMinisign(key_, signature, ReadFile(package_));
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, "calamo test release");
  }
}

TEST_F(MinisignTest, RefusesTamperedPackagesAndComments) {
  for (bool legacy : {false, true}) {
    const std::string signature = keys_.Sign(package_, legacy);
    // The signature is genuine and only the message differs, by one added character.
    auto altered = VerifyMinisign(key_, signature, "package bytes!\n");
    ASSERT_FALSE(altered.has_value());
    EXPECT_THAT(altered.error(), HasSubstr("signature does not match"));

    std::string recommented = signature;
    // Six characters replace six, so the layout stays valid and the package signature still
    // matches. Only the global signature, which covers the comment, can notice.
    recommented.replace(recommented.find("calamo test release"), 6, "evil!!");
    auto comment = VerifyMinisign(key_, recommented, ReadFile(package_));
    ASSERT_FALSE(comment.has_value());
    EXPECT_THAT(comment.error(), HasSubstr("trusted comment"));
  }
}

TEST_F(MinisignTest, RefusesOtherKeys) {
  // Signed by another key: told apart by the key id.
  auto other = VerifyMinisign(key_, other_keys_.Sign(package_), ReadFile(package_));
  ASSERT_FALSE(other.has_value());
  EXPECT_THAT(other.error(), HasSubstr("signed with key"));

  // Same key id, different key: the signature itself fails.
  auto forged_key = DecodeMinisignPublicKey(other_keys_.PublicKeyBase64());
  ASSERT_TRUE(forged_key.has_value());
  // Copying the id gets past the key id check, so the refusal has to come from the Ed25519
  // verification.
  forged_key->key_id = key_.key_id;
  auto forged = VerifyMinisign(*forged_key, keys_.Sign(package_), ReadFile(package_));
  ASSERT_FALSE(forged.has_value());
  EXPECT_THAT(forged.error(), HasSubstr("does not match"));
}

TEST_F(MinisignTest, RefusesMalformedSignatureFiles) {
  const std::string good = keys_.Sign(package_);
  // Takes its text by value because the loop eats it from the front. Text after the last line
  // break is dropped, so a count of four below also shows that the file ends with a line break.
  const auto lines_of = [&](std::string text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) {
      lines.push_back(text.substr(0, at));
    }
    return lines;
  };
  const auto lines = lines_of(good);
  ASSERT_EQ(lines.size(), 4u);
  // Cutting four Base64 characters removes three bytes, so the fourth entry still decodes but has
  // 71 bytes instead of 74. The last entry passes the package check and fails on the global
  // signature.
  const std::string bad_files[] = {
      "",
      lines[0] + "\n" + lines[1] + "\n",                               // no trusted comment
      lines[1] + "\n" + lines[0] + "\n" + lines[2] + "\n" + lines[3],  // lines swapped
      lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3],  // truncated
      lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + "!!!!",
  };
  for (const auto& bad : bad_files) {
    EXPECT_FALSE(VerifyMinisign(key_, bad, ReadFile(package_)).has_value()) << bad;
  }
  // Windows line endings are tolerated.
  std::string crlf;
  // The "\r" must be gone before the comment is verified, because it would otherwise count as part
  // of the signed text.
  for (const auto& line : lines) crlf += line + "\r\n";
  EXPECT_TRUE(VerifyMinisign(key_, crlf, ReadFile(package_)).has_value());
}

TEST(MinisignKeyTest, BuiltInKeyIsAMinisignPublicKeyFile) {
  // 152 Base64 characters hold at most 114 bytes; a key cut short in the build configuration fails
  // here first.
  ASSERT_EQ(kBuiltInPublicKey.size(), 152u);
  auto key = DecodeMinisignPublicKey(kBuiltInPublicKey);
  ASSERT_TRUE(key.has_value()) << key.error();
  auto file = DecodeBase64(kBuiltInPublicKey);
  ASSERT_TRUE(file.has_value());
  // The comment line names the key id the key line carries.
  EXPECT_THAT(*file, HasSubstr("minisign public key " + KeyIdHex(key->key_id)));
}

TEST(MinisignKeyTest, RejectsWhatIsNotAPublicKey) {
  // The last two are valid Base64, so they get through the outer decoding and are refused by
  // ParseMinisignPublicKey.
  for (std::string_view bad : {"", "not base64!", "dW50cnVzdGVk", "RWQ="}) {
    EXPECT_FALSE(DecodeMinisignPublicKey(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace calamo::updater
