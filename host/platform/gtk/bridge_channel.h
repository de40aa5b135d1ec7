// The bridge's message channel: the host's script message handler, which lives in a script world
// of its own (core/bridge_script.h), the two bridge scripts, and the delivery of host events to
// the page. Messages are accepted only from the main frame of a trusted origin.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/startup.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/main_window.h"

namespace calamo::host::gtk {

class BridgeChannel {
 public:
  BridgeChannel(const MainWindow& window, const CommandRouter& router,
                std::vector<std::string> trusted_origins)
      : window_(window), router_(router), trusted_origins_(std::move(trusted_origins)) {}
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  // Registers the message handler on `content`; this object must outlive it.
  void Attach(WebKitUserContentManager* content);
  // Adds the bridge scripts, with the backend's address, for every page loaded from now on.
  void InstallScripts(WebKitUserContentManager* content, const BackendAddress& backend) const;
  // Hands one host event to the page's listeners; dropped when the window is gone.
  void Deliver(const std::string& event, const nlohmann::json& payload) const;

 private:
  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);

  const MainWindow& window_;
  const CommandRouter& router_;
  std::vector<std::string> trusted_origins_;
};

}  // namespace calamo::host::gtk
