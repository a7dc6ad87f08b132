/*
 * Looks up the tray's four indicator functions in a library opened at run time, and keeps a single
 * result for the rest of the process.
 */
#include "shell/appindicator_library.h"

#include "util/opened_library.h"

namespace orbilux {

AppIndicatorLibrary open_appindicator_library(const char* file) {
  AppIndicatorLibrary lib;
  OpenedLibrary indicators(file, "libayatana-appindicator3");
  indicators.find(lib.get_type, "app_indicator_get_type");
  indicators.find(lib.set_title, "app_indicator_set_title");
  indicators.find(lib.set_menu, "app_indicator_set_menu");
  indicators.find(lib.set_status, "app_indicator_set_status");
  // On any failed step the partial lookups are dropped: the returned value carries only the error,
  // and every pointer stays null.
  if (!indicators.ok()) return AppIndicatorLibrary{.error = indicators.error()};
  return lib;
}

const AppIndicatorLibrary& appindicator_library() {
  static const AppIndicatorLibrary library = open_appindicator_library(APPINDICATOR_FILE);
  return library;
}

}  // namespace orbilux
