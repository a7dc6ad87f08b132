// Which desktop service the Linux setter picks from the session's variables.
#include <gtest/gtest.h>

#include "wallpaper/linux/linux_wallpaper_setter.h"

namespace orbilux {
namespace {

// The table covers detect_desktop's two stages. A non-empty XDG_CURRENT_DESKTOP is split at colons
// and decides alone, falling back to Other when no entry is known, as "i3" with session "gnome"
// shows. Only an empty one lets DESKTOP_SESSION decide, after it is cut to its last path part.
TEST(DetectDesktop, FromCurrentDesktopThenSession) {
  struct Case {
    const char* current;
    const char* session;
    LinuxDesktop expected;
  };
  // "::kde" skips two empty entries before kde matches. "Mate-ish" is Other because MATE must
  // match the whole lowercased name, unlike the prefix matches such as "plasmawayland" or
  // "Xubuntu".
  const Case cases[] = {
      {"GNOME", "", LinuxDesktop::Gnome},
      {"ubuntu:GNOME", "ubuntu", LinuxDesktop::Gnome},
      {"Unity:Unity7:ubuntu", "", LinuxDesktop::Gnome},
      {"Budgie:GNOME", "", LinuxDesktop::Gnome},
      {"Pantheon", "", LinuxDesktop::Gnome},
      {"X-Cinnamon", "cinnamon", LinuxDesktop::Cinnamon},
      {"MATE", "", LinuxDesktop::Mate},
      {"KDE", "plasma", LinuxDesktop::Kde},
      {"XFCE", "xfce", LinuxDesktop::Xfce},
      {"i3", "gnome", LinuxDesktop::Other},  // the current desktop, when named, decides
      {"", "gnome", LinuxDesktop::Gnome},
      {"", "budgie-desktop", LinuxDesktop::Gnome},
      {"", "plasmawayland", LinuxDesktop::Kde},
      {"", "/usr/share/xsessions/plasma", LinuxDesktop::Kde},
      {"", "Xubuntu", LinuxDesktop::Xfce},
      {"", "mate", LinuxDesktop::Mate},
      {"", "lubuntu", LinuxDesktop::Other},
      {"", "", LinuxDesktop::Other},
      {"sway:wlroots", "", LinuxDesktop::Other},
      {"::kde", "", LinuxDesktop::Kde},
      {"Mate-ish", "", LinuxDesktop::Other},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT_EQ, so the trace labels each failure with its pair of inputs.
    SCOPED_TRACE(std::string(c.current) + " / " + c.session);
    EXPECT_EQ(detect_desktop(c.current, c.session), c.expected);
  }
}

// XDG_SESSION_TYPE decides only when it is x11 or wayland, in any case ("X11"). Any other value,
// such as "tty", "mir" or empty, leaves the answer to whether WAYLAND_DISPLAY is non-empty.
TEST(DetectDesktop, AWaylandSessionBySessionTypeThenWaylandDisplay) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    bool wayland;
  };
  const Case cases[] = {
      {"wayland", "wayland-0", true},
      {"wayland", "", true},       // a program started without the compositor's variables
      {"tty", "wayland-1", true},  // a compositor started from a console login
      {"", "wayland-0", true},
      {"x11", "wayland-0", false},  // a compositor nested in an X11 session
      {"X11", "", false},
      {"tty", "", false},
      {"", "", false},
      {"mir", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.session_type) + " / " + c.wayland_display);
    EXPECT_EQ(is_wayland_session(c.session_type, c.wayland_display), c.wayland);
  }
}

TEST(DetectDesktop, TheDesktopsNameForMessages) {
  struct Case {
    const char* current;
    const char* session_desktop;
    const char* session;
    const char* name;
  };
  // 65 bytes is one over is_plain_name's 64-byte limit, so that first entry is rejected, and with
  // the other two empty the name comes back empty.
  const std::string long_name(65, 'w');
  // "::Hyprland" has an empty first entry, and only the first entry is tried, so
  // XDG_SESSION_DESKTOP wins. "two words" fails on its space.
  const Case cases[] = {
      {"sway:wlroots", "sway", "sway", "sway"},
      {"", "weston", "weston", "weston"},
      {"", "", "/usr/share/wayland-sessions/river", "river"},
      {"::Hyprland", "hyprland", "", "hyprland"},
      {"two words", "labwc", "", "labwc"},  // no spaces, quotes or control characters in a message
      {long_name.c_str(), "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " / " + c.session_desktop + " / " + c.session);
    EXPECT_EQ(session_desktop_name(c.current, c.session_desktop, c.session), c.name);
  }
}

}  // namespace
}  // namespace orbilux
