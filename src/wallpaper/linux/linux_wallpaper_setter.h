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

// Whether the session is a Wayland one, where the desktop shows no X11 root
// window (Xwayland's root is never on screen). XDG_SESSION_TYPE decides when it
// names x11 or wayland: the login manager sets it for the whole session, and a
// compositor nested in an X11 session still leaves the X11 desktop in view.
// Otherwise ("tty" when a compositor was started from a console login, or
// unset) WAYLAND_DISPLAY, which a compositor sets for the programs it runs.
bool is_wayland_session(std::string_view xdg_session_type, std::string_view wayland_display);

// The running desktop's name for messages: the first entry of
// XDG_CURRENT_DESKTOP, else XDG_SESSION_DESKTOP, else DESKTOP_SESSION (its
// last path part); empty when none names it with up to 64 printable ASCII
// characters.
std::string session_desktop_name(std::string_view xdg_current_desktop, std::string_view xdg_session_desktop,
                                 std::string_view desktop_session);

class LinuxWallpaperSetter final : public WallpaperSetter {
 public:
  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                             DisplayScope scope) const override;
  double target_aspect_ratio() const override { return 16.0 / 9.0; }
};

}  // namespace orbilux
