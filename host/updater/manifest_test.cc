/*
 * Checks how a JSON update manifest is parsed, how its date is validated, and how it leads to an
 * update for one platform or to none. Cases about choosing an update go through Select, which
 * chains ParseManifest and SelectUpdate so that an error from either step comes back the same way.
 * Its result has two layers: the outer one separates failure from success, the inner optional
 * separates an update from "nothing newer". Error texts are compared too, in part or in whole, so
 * rewording a message breaks these tests.
 */
#include "updater/manifest.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calamo::updater {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// With this platform the keys tried are `darwin-x86_64-app` and then `darwin-x86_64`.
const Platform kDarwin{"darwin", "x86_64", "app"};

// The default current version is 1.88.2, so a body offering 1.88.3 is an update and one offering
// 1.88.1 is not. Test bodies are chosen around that number.
Result<std::optional<Update>> Select(std::string_view body, std::string_view current = "1.88.2",
                                     const Platform& platform = kDarwin) {
  auto manifest = ParseManifest(body);
  if (!manifest) return std::unexpected(manifest.error());
  return SelectUpdate(*manifest, current, platform);
}

// The rows move inwards, from text that is not JSON, through the top-level type and the version,
// to single fields of a platform entry. Each is refused by parsing alone, before any version or
// platform is compared.
TEST(ManifestTest, MalformedBodiesFailToDeserialize) {
  struct Case {
    std::string_view body;
    // Only a fragment of the message, so the parser's own details may surround it.
    std::string_view reason;
  } cases[] = {
      {"", "parse error"},
      {"<html>502 Bad Gateway</html>", "parse error"},
      {"[]", "expected a JSON object"},
      {R"({"notes": "x"})", "missing field `version`"},
      {R"({"version": 2})", "invalid type for `version`"},
      {R"({"version": "two"})", "`two` is not a semantic version"},
      {R"({"version": "2.0.0", "notes": 5})", "invalid type for `notes`"},
      {R"({"version": "2.0.0", "platforms": []})", "invalid type for `platforms`"},
      {R"({"version": "2.0.0", "platforms": {"darwin-x86_64": "https://x"}})",
       "invalid type for platform `darwin-x86_64`"},
      {R"({"version": "2.0.0", "platforms": {"darwin-x86_64": {"url": 1}}})",
       "invalid type for `url`"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseManifest(c.body);
    ASSERT_FALSE(parsed.has_value()) << c.body;
    EXPECT_THAT(parsed.error(), StartsWith("failed to deserialize update response: ")) << c.body;
    EXPECT_THAT(parsed.error(), HasSubstr(c.reason)) << c.body;
  }
}

TEST(ManifestTest, PublicationTimeMustBeRfc3339) {
  // Lower-case letters, a space as separator, fractions and numeric offsets all pass. February 29
  // is valid because 2024 is a leap year. Second 60 passes even at 23:59:60-08:00, which is
  // 07:59:60 UTC on the next day, so a leap second is not tied to midnight UTC.
  for (std::string_view good :
       {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2026-01-02T03:04:05.123456+01:30",
        "2024-02-29T23:59:60-08:00", "2026-01-02 03:04:05Z"}) {
    EXPECT_TRUE(CheckRfc3339(good).has_value()) << good;
  }
  // In order: no time, no offset, month 13, February 29 in a common year, hour 24, a dot without
  // digits, an offset without its colon, trailing text, and the HTTP date format.
  for (std::string_view bad :
       {"2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "2025-02-29T00:00:00Z",
        "2026-01-02T24:00:00Z", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0100",
        "2026-01-02T03:04:05Zjunk", "Thu, 01 Jan 2026 00:00:00 GMT"}) {
    EXPECT_FALSE(CheckRfc3339(bad).has_value()) << bad;
  }
  // A bad date fails the whole manifest, and its message has a prefix of its own instead of the
  // "failed to deserialize" one.
  auto parsed = ParseManifest(R"({"version": "2.0.0", "pub_date": "yesterday"})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_THAT(parsed.error(), StartsWith("invalid value for `pub_date`: "));
  // Absent or null is fine.
  EXPECT_TRUE(ParseManifest(R"({"version": "2.0.0", "pub_date": null})").has_value());
}

TEST(ManifestTest, NewerReleaseBecomesTheUpdateRecord) {
  auto update = Select(R"({
    "version": "1.90.0", "notes": "Faster export.", "pub_date": "2026-01-02T03:04:05Z",
    "platforms": {
      "darwin-x86_64-app": {"url": "https://r.example/app.tar.gz", "signature": "c2ln"},
      "darwin-x86_64": {"url": "https://r.example/generic.tar.gz", "signature": "b3RoZXI="}
    }})");
  ASSERT_TRUE(update.has_value()) << update.error();
  ASSERT_TRUE(update->has_value());
  // The key with the package type wins over the generic one.
  EXPECT_EQ((*update)->download_url, "https://r.example/app.tar.gz");
  // Checked together with the URL because both must come from the same entry; a URL from one and a
  // signature from the other could not be verified.
  EXPECT_EQ((*update)->signature, "c2ln");
  // The whole object is compared, so an extra field fails as surely as a missing one. `notes`
  // turns into `body`, `pub_date` into `date`, and the URL and signature stay out of the record.
  EXPECT_EQ(UpdateRecord(**update), nlohmann::json::parse(R"({
    "version": "1.90.0", "currentVersion": "1.88.2", "body": "Faster export.",
    "date": "2026-01-02T03:04:05Z", "available": true})"));
}

TEST(ManifestTest, GenericPlatformKeyAndTopLevelEntryAreAccepted) {
  // There are no notes and no date here, which pins how absence is shown: an empty `body`, but a
  // `date` without a value.
  auto generic = Select(R"({"version": "1.88.3", "platforms": {
      "darwin-x86_64": {"url": "https://r.example/g.tar.gz", "signature": "c2ln"}}})");
  ASSERT_TRUE(generic.has_value() && generic->has_value());
  EXPECT_EQ((*generic)->download_url, "https://r.example/g.tar.gz");
  EXPECT_EQ((*generic)->body, "");
  EXPECT_FALSE((*generic)->date.has_value());

  // Without a `platforms` object, the URL and signature at the top level are used.
  auto top =
      Select(R"({"version": "2.0.0", "url": "https://r.example/t.tar.gz", "signature": "x"})");
  ASSERT_TRUE(top.has_value() && top->has_value());
  EXPECT_EQ((*top)->download_url, "https://r.example/t.tar.gz");
}

TEST(ManifestTest, SameOrOlderVersionIsNoUpdate) {
  // Not an update even when this platform has no entry: nothing would be installed.
  for (std::string_view version :
       {"1.88.2", "1.88.2+rebuild", "1.88.1", "1.88.2-beta.1", "0.9.0"}) {
    // fmt needs doubled braces for literal ones. The only entry is for another platform and is
    // empty, so looking it up before comparing versions would give an error here instead of "no
    // update".
    auto update = Select(
        fmt::format(R"({{"version": "{}", "platforms": {{"linux-x86_64": {{}}}}}})", version));
    // Success with an empty optional is the expected outcome, which is why the two layers are
    // checked separately.
    ASSERT_TRUE(update.has_value()) << version << ": " << update.error();
    EXPECT_FALSE(update->has_value()) << version;
  }
}

// Version 2.0.0 is newer than 1.88.2, so selection gets as far as the platform lookup. The full
// text is compared, which also fixes the order of the keys.
TEST(ManifestTest, MissingPlatformEntryListsTheKeysTried) {
  auto update = Select(R"({"version": "2.0.0", "platforms": {
      "linux-x86_64": {"url": "https://r.example/l.tar.gz", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://r.example/w.zip", "signature": "c2ln"}}})");
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error(),
            "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were "
            "found in the response `platforms` object");
}

TEST(ManifestTest, EntryWithoutUrlOrSignatureIsRefused) {
  // A null `url` counts as not set, whereas a number in its place is already a parse error in the
  // malformed cases above. The last two rows have no `platforms`, so the top-level fields are
  // examined; when both are absent, `url` is the one reported.
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {R"({"version": "2.0.0", "platforms": {"darwin-x86_64": {"signature": "c2ln"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.0", "platforms": {"darwin-x86_64-app": {"url": "https://x/p"}}})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "2.0.0", "platforms": {"darwin-x86_64": {"url": null, "signature": "x"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.0", "url": "https://x/p"})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    auto update = Select(c.body);
    ASSERT_FALSE(update.has_value()) << c.body;
    EXPECT_EQ(update.error(), c.error) << c.body;
  }
}

}  // namespace
}  // namespace calamo::updater
