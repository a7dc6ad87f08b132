// Which desktop service the Linux setter picks from the session's variables.
#include <gtest/gtest.h>

#include "wallpaper/linux/linux_wallpaper_setter.h"

namespace orbilux {
namespace {

TEST(DetectDesktop, FromCurrentDesktopThenSession) {
  struct Case {
    const char* current;
    const char* session;
    LinuxDesktop expected;
  };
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
    SCOPED_TRACE(std::string(c.current) + " / " + c.session);
    EXPECT_EQ(detect_desktop(c.current, c.session), c.expected);
  }
}

}  // namespace
}  // namespace orbilux
