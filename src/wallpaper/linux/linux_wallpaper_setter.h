// LinuxWallpaperSetter: sets the wallpaper through the running desktop's own
// service (GSettings, Plasma's scripting, xfconf), else on the X11 root window.
// Stateless: callable from several threads at once.
#pragma once

#include <string_view>

#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

enum class LinuxDesktop { Gnome, Cinnamon, Mate, Kde, Xfce, Other };

// The desktop named by XDG_CURRENT_DESKTOP (a colon-separated list, the first
// known entry wins), or by DESKTOP_SESSION when the former is empty; both
// case-insensitive. GNOME also stands for Ubuntu, Unity, Budgie and Pantheon.
LinuxDesktop detect_desktop(std::string_view xdg_current_desktop, std::string_view desktop_session);

class LinuxWallpaperSetter final : public WallpaperSetter {
 public:
  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                             DisplayScope scope) const override;
  double target_aspect_ratio() const override { return 16.0 / 9.0; }
};

}  // namespace orbilux
