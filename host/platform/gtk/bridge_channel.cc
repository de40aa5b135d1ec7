#include "platform/gtk/bridge_channel.h"

#include <memory>

#include "core/bridge_script.h"
#include "core/navigation.h"
#include "platform/gtk/glib_handle.h"
#include "platform/gtk/ui_thread.h"

namespace calamo::host::gtk {
namespace {

using ScriptMessageReplyPtr = GHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = GHandle<WebKitUserScript, webkit_user_script_unref>;

// A message waiting for its command's answer: the reply and the page context that makes the
// answer's value. Released once, on the UI thread, whether or not the command ever answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(Retain(js)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if ((!reply_ && !js_) || OnUiThread()) return;
    // The last owner was a command's thread; WebKit's objects are released on the UI thread.
    auto handles = std::make_shared<std::pair<ScriptMessageReplyPtr, GObjectPtr<JSCContext>>>(
        std::move(reply_), std::move(js_));
    RunOnUiThread([handles] {});
  }

  void Answer(const std::string& text) {
    AssertUiThread();
    if (!reply_) return;
    auto answer = Adopt(jsc_value_new_string(js_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), answer.get());
    reply_.reset();
    js_.reset();
  }

 private:
  ScriptMessageReplyPtr reply_;
  GObjectPtr<JSCContext> js_;
};

}  // namespace

void BridgeChannel::Attach(WebKitUserContentManager* content) {
  // The handler exists in the bridge's own script world only: page scripts, and every frame,
  // see no window.webkit.messageHandlers entry to post to.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kBridgeMessageHandler, kBridgeWorld);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeMessageHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(OnMessage), this);
}

void BridgeChannel::InstallScripts(WebKitUserContentManager* content,
                                   const BackendAddress& backend) const {
  AssertUiThread();
  const std::string channel = BridgeChannelScript(trusted_origins_);
  const UserScriptPtr channel_script(webkit_user_script_new_for_world(
      channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, channel_script.get());

  const std::string page =
      BridgeScript(BridgeSettings{backend.url, backend.publishable_key, trusted_origins_});
  const UserScriptPtr page_script(
      webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, page_script.get());
}

void BridgeChannel::Deliver(const std::string& event, const nlohmann::json& payload) const {
  AssertUiThread();
  if (!window_.web_view) return;
  const std::string script = EventDispatchScript(event, payload);
  // Errors while sending an event are ignored: no callback.
  webkit_web_view_evaluate_javascript(window_.web_view, script.c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean BridgeChannel::OnMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<BridgeChannel*>(data);
  AssertUiThread();
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto respond = [pending](std::string text) {
    RunOnUiThread([pending, text = std::move(text)] { pending->Answer(text); });
  };

  // The handler lives in the bridge's world, which only the main frame's channel script uses:
  // the sender is the main frame, and its address is the window's.
  const char* page =
      self->window_.web_view ? webkit_web_view_get_uri(self->window_.web_view) : nullptr;
  if (!page ||
      !AcceptsBridgeMessage({.main_frame = true, .frame_uri = page}, self->trusted_origins_)) {
    respond(ErrorReply("host commands are only available to the Calamo interface"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    respond(ErrorReply("malformed host command request"));
    return TRUE;
  }
  const GCharPtr request(jsc_value_to_string(value));
  self->router_.HandleMessage(request.get(), respond);
  return TRUE;
}

}  // namespace calamo::host::gtk
