// The page side of the bridge: the script the platform injects at document start into the main
// window's top frame, and the snippet that delivers a host event to it.
//
// Two scripts, both in the top frame only and on trusted origins only (the asset origin, and the
// development server when that switch is on):
// - the page script, in the page's script world, defines window.__CALAMO__ = { invoke(command,
//   args), listen(event, handler), backend: { url, publishableKey } };
// - the channel script runs in a script world of its own, kBridgeWorld, the only world in which
//   the host's message handler (kBridgeMessageHandler) exists. Neither the page's scripts nor any
//   frame can post to the host directly, so every message the host receives comes from the main
//   frame.
// invoke() sends the request text of core/commands.h to the channel as a DOM event
// (kBridgeRequestEvent); the channel posts it to the host and answers with kBridgeReplyEvent. The
// promise settles with the reply; a refusal rejects with an Error carrying the host's message.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::host {

inline constexpr char kBridgeMessageHandler[] = "calamo";
inline constexpr char kBridgeWorld[] = "calamo-bridge";
inline constexpr char kBridgeRequestEvent[] = "calamo-bridge-request";
inline constexpr char kBridgeReplyEvent[] = "calamo-bridge-reply";

struct BridgeSettings {
  std::string backend_url;  // empty when the backend did not start
  std::string publishable_key;
  std::vector<std::string> trusted_origins;  // e.g. "calamo-app://localhost"
};

std::string BridgeScript(const BridgeSettings& settings);
std::string BridgeChannelScript(const std::vector<std::string>& trusted_origins);

// JavaScript that hands one event to the page's listeners; harmless on a page without a bridge.
std::string EventDispatchScript(const std::string& event, const nlohmann::json& payload);

// The origins whose pages may call host commands, given whether the development switch is on.
std::vector<std::string> TrustedOrigins(bool dev_server);

// True when `uri` (a page address) has one of `origins` as its origin.
bool IsTrustedPage(std::string_view uri, const std::vector<std::string>& origins);

}  // namespace calamo::host
