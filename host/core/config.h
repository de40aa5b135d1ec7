// The compiled host configuration: what the program is called, its version, and the one main
// window. Read-only; nothing here comes from the command line or the environment.
#pragma once

#include <array>
#include <string_view>

namespace calamo::host {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view entry_page;  // asset path the window opens
  int width;                    // initial inner size, logical pixels
  int height;
  int min_width;  // no maximum
  int min_height;
  bool centered;
  bool decorated;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool visible;
  bool focused;
  bool fullscreen;
  bool maximized;
  bool always_on_top;
  bool file_drop_enabled;
};

struct HostConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view description;
  std::string_view package_name;  // also the program's file name
  std::string_view identifier;    // reverse-domain application id
  // Where the interface comes from: the asset table under `asset_scheme`://`asset_host`/, or the
  // development server when the development switch is on.
  std::string_view asset_scheme;
  std::string_view asset_host;
  std::string_view dev_server_url;
  std::array<std::string_view, 1> deep_link_schemes;
  std::array<std::string_view, 5> icons;
  WindowConfig main_window;
};

inline constexpr HostConfig kHostConfig = {
    .product_name = "Calamo",
    .version = "1.88.2",
    .description = "Calamo - Book Writing & Publishing Platform",
    .package_name = "calamo-desktop",
    .identifier = "app.calamo-writing.desktop",
    .asset_scheme = "calamo-app",
    .asset_host = "localhost",
    .dev_server_url = "http://localhost:8080/",
    .deep_link_schemes = {"calamo"},
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
              "icons/icon.ico"},
    .main_window =
        {
            .label = "main",
            .title = "Calamo",
            .entry_page = "/index.html",
            .width = 1200,
            .height = 800,
            .min_width = 800,
            .min_height = 600,
            .centered = true,
            .decorated = true,
            .resizable = true,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .visible = true,
            .focused = true,
            .fullscreen = false,
            .maximized = false,
            .always_on_top = false,
            .file_drop_enabled = true,
        },
};

// The page origin the asset scheme yields ("calamo-app://localhost"). The scheme is registered
// secure and CORS-enabled, so this origin is a secure context and may fetch the loopback backend;
// the backend sees it in the Origin header.
inline constexpr std::string_view kAssetOrigin = "calamo-app://localhost";

// The environment variable that, set to "1", loads the interface from the development server.
inline constexpr std::string_view kDevServerSwitch = "CALAMO_DEV_URL";

}  // namespace calamo::host
