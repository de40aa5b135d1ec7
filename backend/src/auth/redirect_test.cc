#include "auth/redirect.h"

#include <gtest/gtest.h>

namespace calamo::backend::auth {
namespace {

constexpr const char* kSite = "https://site.example";

struct Case {
  const char* wanted;
  const char* expected;  // nullptr: falls back to the site
};

TEST(RedirectPolicyTest, MatchesTheParsedUrlNeverAStringPrefix) {
  const RedirectPolicy policy(kSite, {"https://app.example/auth/", "http://books.example:8080/app",
                                      "not a url", "calamo-app://localhost/"});
  const Case cases[] = {
      // Allowed: the site and the configured URLs, with their paths as prefixes.
      {"https://site.example", "https://site.example"},
      {"https://site.example/reset-password?x=1#a", "https://site.example/reset-password?x=1#a"},
      {"HTTPS://SITE.EXAMPLE:443/reset", "https://site.example:443/reset"},
      {"https://app.example/auth/callback", "https://app.example/auth/callback"},
      {"http://books.example:8080/app", "http://books.example:8080/app"},
      {"http://books.example:8080/app/reset", "http://books.example:8080/app/reset"},
      // Loopback hosts, on any port and scheme the desktop uses.
      {"http://localhost:8080/reset-password", "http://localhost:8080/reset-password"},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/"},
      {"http://[::1]:3000/x", "http://[::1]:3000/x"},
      {"calamo-app://localhost/reset-password", "calamo-app://localhost/reset-password"},
      // Another host that starts with, ends with or hides the site's name.
      {"https://site.example.evil.example/", nullptr},
      {"https://evil.example/https://site.example", nullptr},
      {"https://evilsite.example/", nullptr},
      {"http://localhost.evil.example/", nullptr},
      // User information: the host is what follows the @.
      {"https://site.example@evil.example/", nullptr},
      {"http://https://site.example@evil.example/", nullptr},
      {"https://site.example:443@evil.example/", nullptr},
      {"http://localhost@evil.example/", nullptr},
      {"https://user:pw@site.example/", nullptr},
      {"https://@site.example/", nullptr},
      // Backslashes and other characters a browser repairs into a different host.
      {"https://site.example\\@evil.example/", nullptr},
      {"https://evil.example\\site.example/", nullptr},
      {"https:\\\\evil.example", nullptr},
      {"https://site.example%2f@evil.example/", nullptr},
      {"https://site.example /", nullptr},
      {"https://site.example/\r\nSet-Cookie:a=b", nullptr},
      // Scheme, port and path must match too.
      {"http://site.example/", nullptr},
      {"https://site.example:8443/", nullptr},
      {"https://app.example/", nullptr},
      {"https://app.example/authority", nullptr},
      {"https://app.example/auth/../admin", nullptr},
      {"https://app.example/auth/%2e%2e/admin", nullptr},
      {"http://books.example:8080/application", nullptr},
      {"http://books.example/app", nullptr},
      // Not absolute URLs with a host, or scripts.
      {"//evil.example/", nullptr},
      {"/reset-password", nullptr},
      {"javascript://localhost/%0aalert(1)", nullptr},
      {"data:text/html,hi", nullptr},
      {"file:///etc/passwd", nullptr},
      {"mailto:someone@site.example", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.Resolve(std::string(c.wanted)), c.expected ? c.expected : kSite)
        << "redirect_to " << c.wanted;
  }
  EXPECT_EQ(policy.Resolve(std::nullopt), kSite);
}

TEST(RedirectPolicyTest, AVeryLongTargetFallsBackWithoutRecursing) {
  const RedirectPolicy policy(kSite, {});
  // Once overflowed the stack of a backtracking pattern.
  EXPECT_EQ(policy.Resolve("http://localhost/" + std::string(40000, 'a')), kSite);
  EXPECT_EQ(policy.Resolve(std::string(40000, 'h')), kSite);
  const std::string at_limit = "http://localhost/" + std::string(kMaxRedirectBytes - 17, 'a');
  EXPECT_EQ(policy.Resolve(at_limit), at_limit);
}

TEST(RedirectPolicyTest, ASitePathIsAPrefixToo) {
  const RedirectPolicy policy("https://host.example/calamo", {});
  EXPECT_EQ(policy.Resolve(std::string("https://host.example/calamo/reset")),
            "https://host.example/calamo/reset");
  EXPECT_EQ(policy.Resolve(std::string("https://host.example/other")),
            "https://host.example/calamo");
}

}  // namespace
}  // namespace calamo::backend::auth
