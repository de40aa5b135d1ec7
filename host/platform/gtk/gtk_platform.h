// The GTK 3 + WebKitGTK 4.1 platform layer: the main window, its web view, the asset scheme,
// the bridge's message channel, automation for WebKitWebDriver and the event loop.
#pragma once

#include <memory>

#include "core/startup.h"

namespace calamo::host::gtk {

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  std::string ShellVersion() const override;
  bool HandOffToRunningInstance(const std::vector<std::string>& deep_links) override;
  Result<void> InstallMenu(const MenuModel& menu) override;
  int Run(const Context& context, HostRuntime& runtime,
          const std::function<BackendAddress()>& backend) override;
  void Quit() override;
  void FlushFinished() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace calamo::host::gtk
