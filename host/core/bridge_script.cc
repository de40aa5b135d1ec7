#include "core/bridge_script.h"

#include "core/config.h"

namespace calamo::host {
namespace {

using json = nlohmann::json;

std::string Dump(const json& value) {
  // U+2028/2029 are valid in JSON and in modern JavaScript string literals; only invalid UTF-8
  // needs care.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (!TRUSTED_ORIGINS.includes(window.location.origin) || window.__CALAMO__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[HANDLER];
  if (!channel) return;
  const toError = (reason) =>
      reason instanceof Error ? reason : new Error(String((reason && reason.message) || reason));
  const invoke = (command, args) => {
    if (typeof command !== "string") {
      return Promise.reject(new Error("host command name must be a string"));
    }
    let request;
    try {
      request = JSON.stringify({ cmd: command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(new Error("host command arguments cannot be sent: " + toError(error).message));
    }
    let sent;
    try {
      sent = Promise.resolve(channel.postMessage(request));
    } catch (error) {
      return Promise.reject(toError(error));
    }
    return sent.then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw new Error(reply.error);
    }, (error) => { throw toError(error); });
  };
  const listeners = new Map();
  const listen = (event, handler) => {
    if (typeof handler !== "function") {
      return Promise.reject(new Error("event handler must be a function"));
    }
    return invoke("event.listen", { event }).then((id) => {
      let handlers = listeners.get(event);
      if (!handlers) listeners.set(event, (handlers = new Set()));
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      return () => {
        handlers.delete(entry);
        invoke("event.unlisten", { event, id }).catch(() => {});
      };
    });
  };
  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error("host event handler failed:", event, error);
      }
    }
  };
  const bridge = Object.freeze({
    invoke,
    listen,
    backend: Object.freeze(BACKEND),
  });
  const hidden = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__CALAMO__", { value: bridge, ...hidden });
  Object.defineProperty(window, "__CALAMO_DELIVER__", { value: deliver, ...hidden });
})();
)JS";

void ReplaceOnce(std::string& text, std::string_view placeholder, const std::string& value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string BridgeScript(const BridgeSettings& settings) {
  std::string script(kScript);
  ReplaceOnce(script, "TRUSTED_ORIGINS", Dump(settings.trusted_origins));
  ReplaceOnce(script, "HANDLER", Dump(kBridgeMessageHandler));
  ReplaceOnce(
      script, "BACKEND",
      Dump(json{{"url", settings.backend_url}, {"publishableKey", settings.publishable_key}}));
  return script;
}

std::string EventDispatchScript(const std::string& event, const nlohmann::json& payload) {
  return "window.__CALAMO_DELIVER__ && window.__CALAMO_DELIVER__(" + Dump(event) + ", " +
         Dump(payload) + ");";
}

std::vector<std::string> TrustedOrigins(bool dev_server) {
  std::vector<std::string> origins{std::string(kAssetOrigin)};
  if (dev_server) {
    std::string dev(kHostConfig.dev_server_url);
    if (dev.ends_with('/')) dev.pop_back();
    origins.push_back(dev);
  }
  return origins;
}

bool IsTrustedPage(std::string_view uri, const std::vector<std::string>& origins) {
  for (const auto& origin : origins) {
    if (uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                    uri[origin.size()] == '?' || uri[origin.size()] == '#')) {
      return true;
    }
  }
  return false;
}

}  // namespace calamo::host
