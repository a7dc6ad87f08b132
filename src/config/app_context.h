// AppContext: the program's built-in configuration, fixed at build time and
// handed to the web-view shell at start-up: identity, the one window, the
// content-security policy, the page files, the update settings and the page's
// permission set. The program reads no configuration file.
//
// build_app_context runs once, on start-up's configuration thread; the record
// is read-only afterwards and may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/embedded_assets.h"
#include "config/permissions.h"
#include "config/updater_config.h"
#include "orbilux/build_config.h"
#include "util/result.h"
#include "util/semver.h"

namespace orbilux {

// Names the program's folders and icon, and its name on the session bus.
inline constexpr const char* APP_IDENTIFIER = "com.velmor.orbilux";

inline constexpr std::string_view APP_DESCRIPTION =
    "Minimal Hubble Space Telescope wallpaper app for Windows and Linux";

// The policy of every page. The two local-file origins of img-src are this
// shell's; nothing is served from them, so they match nothing.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data:; "
    "style-src 'self' 'unsafe-inline'";

struct WindowSize {
  double width = 0;  // logical pixels
  double height = 0;
};

struct MainWindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // on the application's own origin
  std::string title = "Orbilux";
  double width = 416;  // inner size, logical pixels
  double height = 620;
  bool center = true;
  std::optional<double> x;  // no explicit position
  std::optional<double> y;
  bool resizable = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  std::optional<WindowSize> min_size;
  std::optional<WindowSize> max_size;
  std::optional<double> overflow_margin;
  std::optional<std::string> user_agent;
  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> data_directory;  // none: the shell names it after the identifier
  std::optional<std::string> data_store_id;
  std::optional<std::string> parent;
  std::optional<std::string> window_class;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;  // the http form of the application's origin
  bool javascript_disabled = false;
  std::optional<bool> devtools;  // unset: the shell's default
  bool autofill = true;
  bool default_scrollbar_style = true;
  bool no_redirection_bitmap = false;
};

struct SecurityConfig {
  std::string csp = std::string(CONTENT_SECURITY_POLICY);
  std::optional<std::string> dev_csp;  // none
  // The shell extends the policy with script-src when it serves a page.
  bool disable_csp_modification = false;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;                   // no allowed paths
  bool isolation = false;                                          // the page talks to the shell directly
  std::vector<std::pair<std::string, std::string>> extra_headers;  // none
};

// Values used when the program is built and packaged, not at run time.
struct BuildConfig {
  std::string frontend_dist = "../ui";
  std::vector<std::string> bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                           "icons/icon.ico", "icons/icon.png"};
  std::vector<int> icon_group_sizes = {16, 24, 32, 48, 64, 128, 256};
  int icon_group_id = 32512;
  std::string company_name = "velmor";
  std::string file_description = "Orbilux";
  std::string product_name = "Orbilux";
  std::string file_version = build::VERSION;
  std::string product_version = build::VERSION;
  std::array<int, 4> numeric_version = {build::VERSION_MAJOR, build::VERSION_MINOR, build::VERSION_PATCH, 0};
  std::string common_controls_version = "6.0.0.0";
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  // Identity.
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowConfig> windows;  // exactly one, labelled "main"
  SecurityConfig security;
  bool global_bridge = true;  // the shell puts its page bridge into every page
  // {"updater": {"endpoints": [...], "pubkey": "..."}}, members in this order.
  nlohmann::ordered_json plugins;
  UpdaterConfig updater;  // the same values, typed
  BuildConfig build;
  // The page files and their script hashes.
  EmbeddedAssets assets;
  // PNG bytes of the window (and tray) icon; none when it cannot be had.
  std::optional<std::string> default_window_icon_png;
  PackageInfo package;
  PermissionSet permissions;

  const MainWindowConfig& main_window() const { return windows.front(); }
};

// Builds the record from the compiled-in page files. Reads nothing else.
Result<AppContext, std::string> build_app_context(EmbeddedAssets assets);

}  // namespace orbilux
