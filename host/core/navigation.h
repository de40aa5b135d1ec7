// What the main window does with an address it is asked to show, and which pages may call host
// commands. Toolkit-free decisions; the platform layer applies them.
//
// The main window shows only the interface: its own origins (the asset origin, and the development
// server when that switch is on), blob: addresses of those, and the empty about:blank. An outside
// address (http, https, mailto) never loads in it; it goes to the system browser. Anything else
// (file:, data:, javascript:, other schemes) is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calamo::host {

enum class NavigationVerdict {
  kAllow,          // load it in the window
  kOpenInBrowser,  // refuse it here and hand the address to the system browser
  kRefuse,         // refuse it
};

enum class NavigationKind {
  // A load in the window's page. The toolkit does not say whether the page itself or a frame in
  // it navigates, so both get this decision: the interface embeds no outside frames.
  kNavigation,
  kNewWindow,  // window.open(), target=_blank: the program never makes a second window
};

// `user_gesture`: the navigation comes from a click (a link). Outside addresses go to the system
// browser from a click or a new-window request (the interface opens them with window.open(), also
// from host events); an outside load the user did not ask for (a redirect, a script) is refused.
NavigationVerdict DecideNavigation(std::string_view uri, NavigationKind kind, bool user_gesture,
                                   const std::vector<std::string>& trusted_origins);

// True for the addresses the system browser may open: http, https and mailto (scheme matched
// without regard to case).
bool IsExternalAddress(std::string_view uri);

// Who sent a bridge message: whether it came from the page's main frame (the platform knows this
// from the script world the bridge's channel lives in, which exists in the main frame only) and
// that frame's address.
struct BridgeSender {
  bool main_frame = false;
  std::string_view frame_uri;
};

// Host commands are accepted only from the main frame of one of the trusted origins.
bool AcceptsBridgeMessage(const BridgeSender& sender, const std::vector<std::string>& origins);

}  // namespace calamo::host
