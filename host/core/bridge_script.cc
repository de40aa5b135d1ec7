/*
 * Builds the JavaScript that links the page to the host, and decides which page addresses are
 * trusted. A call to invoke stores a promise under a new id and dispatches a request event; the
 * channel script cancels that event to accept it, posts the request text to the host and sends the
 * reply back under the same id, which settles the promise. Both scripts are templates whose
 * bare-word placeholders are filled with JSON literals, so strings arrive quoted and escaped. The
 * channel must be listening before the page's first call, or that call is rejected.
 */
#include "core/bridge_script.h"

#include "core/config.h"

namespace calamo::host {
namespace {

using json = nlohmann::json;

// Returns compact JSON that can stand as a JavaScript expression. The replace handler puts U+FFFD
// where bytes are not valid UTF-8; the default handler would throw.
std::string Dump(const json& value) {
  // U+2028/2029 are valid in JSON and in modern JavaScript string literals; only invalid UTF-8
  // needs care.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The page's side, in the page's own script world: window.__CALAMO__. It holds no channel to the
// host; each request goes as a cancelable DOM event to the channel script, which answers with a
// second event. Nothing of the page (nor any frame in it) can reach the host's message handler.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (!TRUSTED_ORIGINS.includes(window.location.origin) || window !== window.top ||
      window.__CALAMO__) return;
  const pending = new Map();
  let nextId = 1;
  document.addEventListener(REPLY_EVENT, (event) => {
    event.stopImmediatePropagation();
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const entry = pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (typeof reply.text === "string") entry.resolve(reply.text);
    else entry.reject(new Error(String(reply.failure)));
  }, true);
  const post = (request) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const event = new CustomEvent(REQUEST_EVENT,
        { detail: JSON.stringify({ id, request }), cancelable: true });
    // The channel takes the request by cancelling the event; nobody took it: no host here.
    if (document.dispatchEvent(event)) {
      pending.delete(id);
      reject(new Error("the host channel is not available"));
    }
  });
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
    return post(request).then((text) => {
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

// The channel, in the bridge's own script world of the main frame only: the one place that sees
// the host's message handler. It passes the page's requests on and hands the replies back.
constexpr std::string_view kChannelScript = R"JS((() => {
  "use strict";
  if (!TRUSTED_ORIGINS.includes(window.location.origin) || window !== window.top) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[HANDLER];
  if (!channel) return;
  const answer = (id, fields) => document.dispatchEvent(
      new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id, ...fields }) }));
  const reason = (error) => String((error && error.message) || error);
  document.addEventListener(REQUEST_EVENT, (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!message || typeof message.request !== "string") return;
    event.preventDefault();
    event.stopImmediatePropagation();
    let sent;
    try {
      sent = Promise.resolve(channel.postMessage(message.request));
    } catch (error) {
      answer(message.id, { failure: reason(error) });
      return;
    }
    sent.then((text) => answer(message.id, { text: String(text) }),
              (error) => answer(message.id, { failure: reason(error) }));
  }, true);
})();
)JS";

// The placeholder must be present: find would otherwise give npos, and replace throws
// std::out_of_range for that position. Only the first match changes, so a template can use each
// placeholder once.
void ReplaceOnce(std::string& text, std::string_view placeholder, const std::string& value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string BridgeScript(const BridgeSettings& settings) {
  std::string script(kScript);
  ReplaceOnce(script, "TRUSTED_ORIGINS", Dump(settings.trusted_origins));
  ReplaceOnce(script, "REPLY_EVENT", Dump(kBridgeReplyEvent));
  ReplaceOnce(script, "REQUEST_EVENT", Dump(kBridgeRequestEvent));
  // Filled last so that no later replacement searches the inserted URL and key for a placeholder.
  // An empty backend_url still gives a valid object, with an empty url.
  ReplaceOnce(
      script, "BACKEND",
      Dump(json{{"url", settings.backend_url}, {"publishableKey", settings.publishable_key}}));
  return script;
}

// The script returns without listening when the message handler is absent, and invoke then rejects
// at once because nobody cancels its event. postMessage must give back the reply text, directly or
// through a promise; a throw or a rejection travels back as a failure under the request's id, so
// the page's pending entry is still settled.
std::string BridgeChannelScript(const std::vector<std::string>& trusted_origins) {
  std::string script(kChannelScript);
  ReplaceOnce(script, "TRUSTED_ORIGINS", Dump(trusted_origins));
  ReplaceOnce(script, "HANDLER", Dump(kBridgeMessageHandler));
  ReplaceOnce(script, "REPLY_EVENT", Dump(kBridgeReplyEvent));
  ReplaceOnce(script, "REQUEST_EVENT", Dump(kBridgeRequestEvent));
  return script;
}

// For event "saved" and payload {"n":1} the call's arguments become ("saved", {"n":1}). The page
// keeps no queue: an event without a registered handler is dropped, and listen adds its handler
// only once the host has answered event.listen.
std::string EventDispatchScript(const std::string& event, const nlohmann::json& payload) {
  return "window.__CALAMO_DELIVER__ && window.__CALAMO_DELIVER__(" + Dump(event) + ", " +
         Dump(payload) + ");";
}

std::vector<std::string> TrustedOrigins(bool dev_server) {
  std::vector<std::string> origins{std::string(kAssetOrigin)};
  if (dev_server) {
    std::string dev(kHostConfig.dev_server_url);
    // window.location.origin has no trailing slash and both scripts compare it with these strings
    // exactly, so an entry that kept its slash would match no page. IsTrustedPage also looks for
    // the slash after the origin, not inside it.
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
