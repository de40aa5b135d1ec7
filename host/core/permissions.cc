#include "core/permissions.h"

#include <algorithm>
#include <array>

namespace calamo::host {
namespace {

constexpr std::string_view kApp[] = {"name",
                                     "version",
                                     "identifier",
                                     "package_type",
                                     "shell_version",
                                     "supports_multiple_windows",
                                     "register_listener",
                                     "remove_listener"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kPath[] = {"resolve",  "resolve_directory", "join",    "normalize",
                                      "basename", "dirname",           "extname", "is_absolute"};
// The shell's default image and resource operations.
constexpr std::string_view kImage[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kResources[] = {"close"};
// The shell's default menu and tray operations.
constexpr std::string_view kMenu[] = {"new",
                                      "append",
                                      "prepend",
                                      "insert",
                                      "remove",
                                      "remove_at",
                                      "items",
                                      "get",
                                      "popup",
                                      "create_default",
                                      "set_as_app_menu",
                                      "set_as_window_menu",
                                      "text",
                                      "set_text",
                                      "is_enabled",
                                      "set_enabled",
                                      "set_accelerator",
                                      "is_checked",
                                      "set_checked",
                                      "set_icon"};
constexpr std::string_view kTray[] = {"new",
                                      "get_by_id",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_menu",
                                      "set_tooltip",
                                      "set_title",
                                      "set_visible",
                                      "set_temp_dir_path",
                                      "set_icon_as_template",
                                      "set_show_menu_on_left_click"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "webview_position", "webview_size",
                                         "internal_toggle_devtools"};
// Read-only queries only: nothing that moves, resizes or closes the window.
constexpr std::string_view kWindow[] = {"get_all_windows",
                                        "inner_size",
                                        "outer_size",
                                        "inner_position",
                                        "outer_position",
                                        "is_fullscreen",
                                        "is_minimized",
                                        "is_maximized",
                                        "is_focused",
                                        "is_decorated",
                                        "is_resizable",
                                        "is_maximizable",
                                        "is_minimizable",
                                        "is_closable",
                                        "is_visible",
                                        "title",
                                        "theme",
                                        "current_monitor",
                                        "primary_monitor",
                                        "monitor_from_point",
                                        "available_monitors",
                                        "scale_factor",
                                        "cursor_position"};
constexpr std::string_view kUpdater[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view kProcess[] = {"exit", "restart"};
constexpr std::string_view kDeepLink[] = {"get_current"};

constexpr std::array<GrantedGroup, 12> kGranted = {{
    {"app", kApp},
    {"event", kEvent},
    {"path", kPath},
    {"image", kImage},
    {"resources", kResources},
    {"menu", kMenu},
    {"tray", kTray},
    {"webview", kWebview},
    {"window", kWindow},
    {"updater", kUpdater},
    {"process", kProcess},
    {"deep_link", kDeepLink},
}};

}  // namespace

std::span<const GrantedGroup> GrantedCommands() { return kGranted; }

bool IsCommandGranted(std::string_view command) {
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view group = command.substr(0, dot);
  const std::string_view name = command.substr(dot + 1);
  for (const auto& granted : kGranted) {
    if (granted.group == group) {
      return std::find(granted.commands.begin(), granted.commands.end(), name) !=
             granted.commands.end();
    }
  }
  return false;
}

}  // namespace calamo::host
