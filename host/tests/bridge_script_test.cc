/*
 * Checks the generated JavaScript as text, without running it, and then which page addresses count
 * as trusted. The page script and the channel script are generated by separate calls but must
 * agree on the names of the request and reply events, and both carry the same list of origins.
 */
#include "core/bridge_script.h"

#include <gtest/gtest.h>

namespace calamo::host {
namespace {

TEST(BridgeScriptTest, EmbedsBackendAddressAndOriginsAsJsonLiterals) {
  const std::string script =
      BridgeScript({"http://127.0.0.1:41234", "key\"with</script>quote", TrustedOrigins(false)});
  EXPECT_NE(script.find(R"("url":"http://127.0.0.1:41234")"), std::string::npos);
  // Quotes are escaped, so the key cannot end the string literal.
  EXPECT_NE(script.find(R"("publishableKey":"key\"with</script>quote")"), std::string::npos);
  EXPECT_NE(script.find(R"(["calamo-app://localhost"].includes)"), std::string::npos);
  // Neither marker may remain in the finished script, where JSON literals stand instead.
  EXPECT_EQ(script.find("TRUSTED_ORIGINS"), std::string::npos);
  EXPECT_EQ(script.find("BACKEND)"), std::string::npos);
  // The page's script world never sees the host's message handler; only the channel does.
  EXPECT_EQ(script.find("messageHandlers"), std::string::npos);
  const std::string channel = BridgeChannelScript(TrustedOrigins(false));
  EXPECT_NE(channel.find(R"(messageHandlers["calamo"])"), std::string::npos);
  EXPECT_NE(channel.find(R"(["calamo-app://localhost"].includes)"), std::string::npos);
  // Comparing window with window.top is how a script tells a subframe from the top page.
  EXPECT_NE(channel.find("window !== window.top"), std::string::npos);
  EXPECT_EQ(channel.find("TRUSTED_ORIGINS"), std::string::npos);
  for (const auto* text : {&script, &channel}) {
    EXPECT_NE(text->find(R"("calamo-bridge-request")"), std::string::npos);
    EXPECT_NE(text->find(R"("calamo-bridge-reply")"), std::string::npos);
  }
}

TEST(BridgeScriptTest, EventDispatchQuotesNameAndPayload) {
  // The payload's quote comes out as \" so the text after it, including the alert call, stays
  // inside the string literal.
  EXPECT_EQ(
      EventDispatchScript("navigate-to", "/app\");alert(1);//"),
      R"(window.__CALAMO_DELIVER__ && window.__CALAMO_DELIVER__("navigate-to", "/app\");alert(1);//");)");
  // The braces make the payload a JSON array of one element, so the page receives a list and not a
  // bare string.
  EXPECT_EQ(
      EventDispatchScript("deep-link://new-url", {"calamo://auth/callback"}),
      R"(window.__CALAMO_DELIVER__ && window.__CALAMO_DELIVER__("deep-link://new-url", ["calamo://auth/callback"]);)");
}

TEST(BridgeScriptTest, OnlyTheInterfaceOriginIsTrusted) {
  const auto release = TrustedOrigins(false);
  const auto dev = TrustedOrigins(true);
  EXPECT_TRUE(IsTrustedPage("calamo-app://localhost/", release));
  EXPECT_TRUE(IsTrustedPage("calamo-app://localhost/app/settings?tab=1", release));
  EXPECT_TRUE(IsTrustedPage("calamo-app://localhost", release));
  // The origin must match as a whole: this host merely begins with the trusted one, and in the
  // next case an added port makes a different origin.
  EXPECT_FALSE(IsTrustedPage("calamo-app://localhost.example.com/", release));
  EXPECT_FALSE(IsTrustedPage("calamo-app://localhost:8080/", release));
  EXPECT_FALSE(IsTrustedPage("https://example.com/", release));
  EXPECT_FALSE(IsTrustedPage("http://localhost:8080/", release));
  EXPECT_TRUE(IsTrustedPage("http://localhost:8080/app", dev));
  // "80800" begins with the trusted port "8080", so a plain prefix comparison would wrongly accept
  // it.
  EXPECT_FALSE(IsTrustedPage("http://localhost:80800/", dev));
}

}  // namespace
}  // namespace calamo::host
