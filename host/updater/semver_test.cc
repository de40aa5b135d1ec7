/*
 * Checks the ordering of parsed versions, what the ordering ignores, and which texts the parser
 * refuses. Versions are built by parsing, so a parser fault can also show up as an ordering
 * failure.
 */
#include "updater/semver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calamo::updater {
namespace {

SemanticVersion V(std::string_view text) {
  auto version = ParseSemanticVersion(text);
  // This does not stop the test: after a failed parse the caller goes on with 0.0.0.
  EXPECT_TRUE(version.has_value()) << text << ": " << version.error();
  return version.value_or(SemanticVersion{});
}

TEST(SemanticVersionTest, OrdersByPrecedence) {
  // Each pair is strictly ascending.
  const std::pair<std::string_view, std::string_view> ascending[] = {
      {"1.88.2", "1.88.3"},
      {"1.88.2", "1.89.0"},
      {"1.88.2", "2.0.0"},
      {"1.9.0", "1.10.0"},  // numeric, not textual
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numbers rank below words
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& [lower, higher] : ascending) {
    // Both directions are tested, so an ordering that is not symmetric is caught. The last pair
    // differs by one at the top of the 64-bit range, where floating point would see equal values.
    EXPECT_LT(V(lower), V(higher)) << lower << " < " << higher;
    EXPECT_GT(V(higher), V(lower)) << higher << " > " << lower;
  }
}

TEST(SemanticVersionTest, BuildMetadataAndPrefixDoNotCount) {
  // Equality is derived from the ordering, so versions whose `build` differs still compare equal.
  EXPECT_EQ(V("1.88.2+build.7"), V("1.88.2"));
  EXPECT_EQ(V("v1.88.2"), V("1.88.2"));
}

TEST(SemanticVersionTest, RejectsMalformedVersions) {
  // The last entry has 20 digits but exceeds the 64-bit maximum.
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
        "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"}) {
    auto parsed = ParseSemanticVersion(bad);
    EXPECT_FALSE(parsed.has_value()) << "accepted `" << bad << "`";
    if (!parsed) {
      EXPECT_THAT(parsed.error(), ::testing::HasSubstr("is not a semantic version"));
    }
  }
}

}  // namespace
}  // namespace calamo::updater
