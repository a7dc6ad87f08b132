// The desktop services the Linux setter can reach, one function each. Every
// function takes an absolute path of an existing file and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"
#include "wallpaper/display_scope.h"
#include "wallpaper/wallpaper_setter.h"

namespace orbilux::linux_wallpaper {

using SetResult = Result<void, WallpaperError>;

inline WallpaperError failed(std::string text) {
  return WallpaperError{WallpaperError::Kind::Failed, std::move(text)};
}

// The GSettings schemas of the desktops that keep their background there.
struct GSettingsBackground {
  const char* schema;
  const char* uri_key;       // a file:// URI, or nullptr
  const char* dark_uri_key;  // set too when the schema has it, or nullptr
  const char* filename_key;  // a plain path, or nullptr
  const char* options_key;   // set to "zoom"
};
extern const GSettingsBackground GNOME_BACKGROUND;
extern const GSettingsBackground CINNAMON_BACKGROUND;
extern const GSettingsBackground MATE_BACKGROUND;

// These desktops show one picture on every screen: the scope cannot narrow it.
SetResult set_gsettings_background(const GSettingsBackground& target, const std::filesystem::path& file);

// Plasma: org.kde.PlasmaShell.evaluateScript on the session bus.
SetResult set_plasma_wallpaper(const std::filesystem::path& file, DisplayScope scope);
// The script sent to Plasma (exposed for tests).
std::string plasma_script(const std::string& file_uri, DisplayScope scope);

// XFCE: xfconf's xfce4-desktop channel over the session bus.
SetResult set_xfce_wallpaper(const std::filesystem::path& file, DisplayScope scope);

// The X11 root window of `display_name` (nullptr: $DISPLAY), per RandR monitor.
SetResult set_x11_root_wallpaper(const std::filesystem::path& file, DisplayScope scope,
                                 const char* display_name = nullptr);

struct X11Monitor {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
};
// The RandR monitors of the display, in the server's order; empty when the
// display cannot be opened or has no RandR monitors.
std::vector<X11Monitor> x11_monitors(const char* display_name = nullptr);

// The monitor that `mainDisplay` means: the one marked primary, else the first.
std::size_t main_monitor_index(const std::vector<X11Monitor>& monitors);

// A file:// URI for an absolute path (percent-encoded: pure ASCII).
std::string file_uri(const std::filesystem::path& file);

}  // namespace orbilux::linux_wallpaper
