// libayatana-appindicator3, opened when the tray is made instead of linked
// into the program. Linked, the library and the ones it brings with it (IDO,
// libindicator, dbusmenu-glib, dbusmenu-gtk3) joined the dynamic loader's
// global scope before main, and every symbol lookup of the start-up and of
// each later module load searched them: 13.5 M instructions before the
// window's first frame. Opened by the tray, they cost that once, after the
// page has started loading, and stay out of everyone else's lookups.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace orbilux {

// The system's libayatana-appindicator3, by the name its packages give it.
inline constexpr const char* APPINDICATOR_FILE = "libayatana-appindicator3.so.1";

// The functions of libayatana-appindicator3 the tray calls, looked up in the
// library. The header's APP_INDICATOR_* type macros call the library's
// app_indicator_get_type by name: the tray uses `get_type` instead.
struct AppIndicatorLibrary {
  decltype(&::app_indicator_get_type) get_type = nullptr;
  decltype(&::app_indicator_set_title) set_title = nullptr;
  decltype(&::app_indicator_set_menu) set_menu = nullptr;
  decltype(&::app_indicator_set_status) set_status = nullptr;

  // Why the library cannot be used; empty when it can, and then every
  // function above is set.
  std::string error;
  bool ok() const { return error.empty(); }
};

// Opens `file` (a name the dynamic loader searches for, or a path) and looks
// up each function. The library stays open for the rest of the process (it
// registers its types with GObject). On failure `error` says which step failed.
AppIndicatorLibrary open_appindicator_library(const char* file);

// The system's libayatana-appindicator3, opened once by the first caller.
// Main thread only.
const AppIndicatorLibrary& appindicator_library();

}  // namespace orbilux
