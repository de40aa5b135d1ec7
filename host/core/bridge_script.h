// The page side of the bridge: the script the platform injects at document start into the main
// window's top frame, and the snippet that delivers a host event to it.
//
// The script defines window.__CALAMO__ = { invoke(command, args), listen(event, handler),
// backend: { url, publishableKey } } on trusted origins only (the asset origin, and the
// development server when that switch is on). invoke() posts the request text of
// core/commands.h to the script message handler named kBridgeMessageHandler and settles with the
// reply; a refusal rejects with an Error carrying the host's message.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::host {

inline constexpr char kBridgeMessageHandler[] = "calamo";

struct BridgeSettings {
  std::string backend_url;  // empty when the backend did not start
  std::string publishable_key;
  std::vector<std::string> trusted_origins;  // e.g. "calamo-app://localhost"
};

std::string BridgeScript(const BridgeSettings& settings);

// JavaScript that hands one event to the page's listeners; harmless on a page without a bridge.
std::string EventDispatchScript(const std::string& event, const nlohmann::json& payload);

// The origins whose pages may call host commands, given whether the development switch is on.
std::vector<std::string> TrustedOrigins(bool dev_server);

// True when `uri` (a page address) has one of `origins` as its origin.
bool IsTrustedPage(std::string_view uri, const std::vector<std::string>& origins);

}  // namespace calamo::host
