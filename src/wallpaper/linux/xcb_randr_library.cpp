/*
 * Opens libxcb-randr at run time and fills an XcbRandrLibrary with the addresses of the symbols
 * this program uses. On any failure the result carries only the reason, with every pointer left
 * null. xcb_randr_library keeps one such result for the whole process.
 */
#include "wallpaper/linux/xcb_randr_library.h"

#include <cstdio>

#include "util/opened_library.h"

namespace orbilux::linux_wallpaper {

XcbRandrLibrary open_xcb_randr_library(const char* file) {
  XcbRandrLibrary lib;
  // xcb_randr_id is a variable: what is missing is a symbol.
  OpenedLibrary randr(file, "libxcb-randr", "symbol");
  randr.find(lib.id, "xcb_randr_id");
  randr.find(lib.query_version, "xcb_randr_query_version");
  randr.find(lib.query_version_reply, "xcb_randr_query_version_reply");
  randr.find(lib.get_monitors, "xcb_randr_get_monitors");
  randr.find(lib.get_monitors_reply, "xcb_randr_get_monitors_reply");
  randr.find(lib.get_monitors_monitors_iterator, "xcb_randr_get_monitors_monitors_iterator");
  randr.find(lib.monitor_info_next, "xcb_randr_monitor_info_next");
  // A fresh struct rather than lib, so symbols found before the failing one are not returned
  // beside an error.
  if (!randr.ok()) return XcbRandrLibrary{.error = randr.error()};
  return lib;
}

const XcbRandrLibrary& xcb_randr_library() {
  // A function-local static is initialized once, even when several threads call first at the same
  // time, so the message below is printed at most once.
  static const XcbRandrLibrary library = [] {
    XcbRandrLibrary opened = open_xcb_randr_library(LIBXCB_RANDR_FILE);
    if (!opened.ok()) {
      std::fprintf(stderr, "Orbilux: %s; the X display's monitors are not known\n", opened.error.c_str());
      std::fflush(stderr);
    }
    return opened;
  }();
  return library;
}

}  // namespace orbilux::linux_wallpaper
