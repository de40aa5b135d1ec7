/*
 * Checks how updater addresses are built and which ones are accepted. Substitution runs on fixed
 * platform values, and its output is compared as whole strings; the https rule is tried on
 * accepted, insecure and malformed addresses. The last test chains both steps on the default
 * options, as substitution has to come before the check. The module-folder override is state
 * shared by the whole process, so the test that sets it also resets it.
 */
#include "updater/endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "calamo/base/module.h"
#include "updater/http_client.h"
#include "updater/updater_build_config.h"

namespace calamo::updater {
namespace {

const Platform kDarwin{"darwin", "x86_64", "app"};

TEST(EndpointTest, SubstitutesPlainAndPercentEncodedVariables) {
  struct Case {
    std::string_view endpoint;
    std::string_view expected;
  } cases[] = {
      {"https://r.example/latest.json", "https://r.example/latest.json"},
      {"https://r.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://r.example/darwin/x86_64/1.88.2?b=app"},
      {"https://r.example/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7b%7bcurrent_version%7d%7d",
       "https://r.example/darwin-x86_64/1.88.2"},
      {"https://r.example/{{target}}/{{target}}", "https://r.example/darwin/darwin"},
      {"https://r.example/{{unknown}}", "https://r.example/{{unknown}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubstituteEndpointVariables(c.endpoint, "1.88.2", kDarwin), c.expected) << c.endpoint;
  }
}

TEST(EndpointTest, ValuesCannotChangeTheAddressStructure) {
  // Reserved characters must come out escaped while dots stay: "linux/../../admin" becomes the
  // single segment "linux%2F..%2F..%2Fadmin", and "?x=1#" becomes "%3Fx%3D1%23", starting neither
  // a query nor a fragment.
  const Platform hostile{"linux/../../admin", "x86_64?x=1#", "a b"};
  EXPECT_EQ(SubstituteEndpointVariables(
                "https://r.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
                "1.0.0+meta/x", hostile),
            "https://r.example/linux%2F..%2F..%2Fadmin/x86_64%3Fx%3D1%23/a%20b/1.0.0%2Bmeta%2Fx");
}

TEST(EndpointTest, OnlyHttpsIsAccepted) {
  for (std::string_view ok : {"https://r.example/latest.json", "HTTPS://r.example/x",
                              "https://127.0.0.1:8443/latest.json"}) {
    EXPECT_TRUE(RequireHttps(ok).has_value()) << ok;
  }
  for (std::string_view insecure : {"http://r.example/latest.json", "ftp://r.example/latest.json",
                                    "file:///etc/passwd", "r.example/latest.json"}) {
    auto result = RequireHttps(insecure);
    // Stops the test here on an accepted address, since error() may only be read from a failed
    // result.
    ASSERT_FALSE(result.has_value()) << insecure;
    EXPECT_EQ(result.error(), kInsecureEndpointMessage) << insecure;
  }
  // Only failure is required, because a malformed address may give a different message.
  EXPECT_FALSE(RequireHttps("https://exa mple/").has_value());
}

TEST(EndpointTest, WithoutItsNetworkModuleTheUpdaterSaysSo) {
  const auto folder = std::filesystem::temp_directory_path() / "calamo-updater-no-modules";
  std::filesystem::create_directories(folder);
  TEST_SetModuleFolders({folder});
  const auto checked = RequireHttps("https://r.example/latest.json");
  const auto fetched = HttpsGet("https://r.example/latest.json", {});
  // Reset before the first ASSERT, which returns early on failure and would leave later tests
  // looking in the removed folder.
  TEST_SetModuleFolders({});
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(checked.has_value());
  ASSERT_FALSE(fetched.has_value());
  for (const std::string& error : {checked.error(), fetched.error()}) {
    EXPECT_NE(error.find("calamo-updater-net.so"), std::string::npos) << error;
    EXPECT_NE(error.find("reinstall Calamo"), std::string::npos) << error;
  }
}

TEST(EndpointTest, ShippedConfigurationIsUsable) {
  const UpdaterOptions options = DefaultUpdaterOptions("1.88.2", "/opt/calamo-desktop", "calamo");
  // Must hold before endpoints[0] is read below.
  ASSERT_EQ(options.endpoints.size(), 1u);
  EXPECT_TRUE(
      RequireHttps(SubstituteEndpointVariables(options.endpoints[0], "1.88.2", options.platform))
          .has_value());
  EXPECT_EQ(options.public_key, kBuiltInPublicKey);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(options.platform.target + "-" + options.platform.arch, "linux-x86_64");
#endif
}

}  // namespace
}  // namespace calamo::updater
