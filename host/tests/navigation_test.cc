#include "core/navigation.h"

#include <gtest/gtest.h>

#include "core/bridge_script.h"

namespace calamo::host {
namespace {

using V = NavigationVerdict;
using K = NavigationKind;

TEST(Navigation, TheWindowShowsOnlyTheInterfaceAndOutsideAddressesGoToTheBrowser) {
  const auto release = TrustedOrigins(false);
  struct Case {
    const char* uri;
    K kind;
    bool gesture;
    V expected;
  };
  const Case cases[] = {
      // The interface itself.
      {"calamo-app://localhost/", K::kNavigation, false, V::kAllow},
      {"calamo-app://localhost/app/settings?tab=1#x", K::kNavigation, false, V::kAllow},
      {"blob:calamo-app://localhost/0b7c5e0e-2c3a", K::kNavigation, true, V::kAllow},
      {"about:blank", K::kNavigation, false, V::kAllow},
      // Outside pages never load in the window: a click or a new window goes to the browser...
      {"https://example.com/", K::kNavigation, true, V::kOpenInBrowser},
      {"HTTPS://example.com/", K::kNavigation, true, V::kOpenInBrowser},
      {"http://example.com/a", K::kNewWindow, false, V::kOpenInBrowser},
      {"mailto:support@calamo-writing.app", K::kNewWindow, false, V::kOpenInBrowser},
      // ...a redirect or a script's navigation is refused.
      {"https://example.com/", K::kNavigation, false, V::kRefuse},
      // Look-alikes of the asset origin are outside addresses or refused.
      {"calamo-app://localhost.evil.example/", K::kNavigation, false, V::kRefuse},
      {"calamo-app://localhost@evil.example/", K::kNavigation, true, V::kRefuse},
      {"blob:https://evil.example/1", K::kNavigation, true, V::kRefuse},
      // The interface never opens in a second window.
      {"calamo-app://localhost/app", K::kNewWindow, false, V::kRefuse},
      // Other schemes, and addresses the engine and this check could read differently.
      {"file:///etc/passwd", K::kNavigation, true, V::kRefuse},
      {"data:text/html,<script>1</script>", K::kNavigation, true, V::kRefuse},
      {"javascript:alert(1)", K::kNewWindow, true, V::kRefuse},
      {"calamo:///app/settings", K::kNavigation, true, V::kRefuse},
      {"https://example.com/\nx", K::kNewWindow, true, V::kRefuse},
      {" https://example.com/", K::kNewWindow, true, V::kRefuse},
      {"", K::kNavigation, true, V::kRefuse},
      // The development server is the interface only while that switch is on.
      {"http://localhost:8080/app", K::kNavigation, false, V::kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideNavigation(c.uri, c.kind, c.gesture, release), c.expected) << c.uri;
  }
  EXPECT_EQ(
      DecideNavigation("http://localhost:8080/app", K::kNavigation, false, TrustedOrigins(true)),
      V::kAllow);
}

TEST(Navigation, BridgeMessagesOnlyFromTheMainFrameOfOurOrigin) {
  const auto release = TrustedOrigins(false);
  struct Case {
    bool main_frame;
    const char* uri;
    bool accepted;
  };
  const Case cases[] = {
      {true, "calamo-app://localhost/app", true},
      {true, "calamo-app://localhost", true},
      // A frame inside our own page, even of our origin, is not the main frame.
      {false, "calamo-app://localhost/app", false},
      {false, "https://example.com/", false},
      {true, "https://example.com/", false},
      {true, "calamo-app://localhost.evil.example/", false},
      {true, "about:blank", false},
      {true, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AcceptsBridgeMessage({c.main_frame, c.uri}, release), c.accepted)
        << c.main_frame << " " << c.uri;
  }
}

}  // namespace
}  // namespace calamo::host
