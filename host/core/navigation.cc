/*
 * Decides whether the web view may follow an address, hand it to the browser or refuse it, and
 * which frames may send bridge messages. Both decisions rest on IsTrustedPage with the caller's
 * origins; whatever matches no rule is refused.
 */
#include "core/navigation.h"

#include <algorithm>
#include <cctype>

#include "core/bridge_script.h"

namespace calamo::host {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool IsExternalAddress(std::string_view uri) {
  return StartsWithNoCase(uri, "https://") || StartsWithNoCase(uri, "http://") ||
         StartsWithNoCase(uri, "mailto:");
}

NavigationVerdict DecideNavigation(std::string_view uri, NavigationKind kind, bool user_gesture,
                                   const std::vector<std::string>& trusted_origins) {
  // A control character or space could make the engine and this check read different addresses.
  const bool plain = std::none_of(uri.begin(), uri.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
  if (!plain || uri.empty()) return NavigationVerdict::kRefuse;
  const bool ours = IsTrustedPage(uri, trusted_origins) ||
                    (uri.starts_with("blob:") && IsTrustedPage(uri.substr(5), trusted_origins)) ||
                    uri == "about:blank" || uri == "about:srcdoc";
  if (kind == NavigationKind::kNavigation && ours) return NavigationVerdict::kAllow;
  // A new window needs no user gesture, but a plain navigation does. The program's own pages are
  // refused as new windows.
  if (IsExternalAddress(uri) && !ours && (kind == NavigationKind::kNewWindow || user_gesture)) {
    return NavigationVerdict::kOpenInBrowser;
  }
  return NavigationVerdict::kRefuse;
}

bool AcceptsBridgeMessage(const BridgeSender& sender, const std::vector<std::string>& origins) {
  return sender.main_frame && IsTrustedPage(sender.frame_uri, origins);
}

}  // namespace calamo::host
