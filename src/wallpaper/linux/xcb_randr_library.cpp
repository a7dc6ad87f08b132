#include "wallpaper/linux/xcb_randr_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace orbilux::linux_wallpaper {

XcbRandrLibrary open_xcb_randr_library(const char* file) {
  XcbRandrLibrary lib;
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    lib.error = std::string("libxcb-randr could not be loaded: ") + (why != nullptr ? why : file);
    return lib;
  }
  bool missing = false;
  auto find = [&](auto& symbol, const char* name) {
    symbol = reinterpret_cast<std::remove_reference_t<decltype(symbol)>>(dlsym(handle, name));
    if (symbol == nullptr && !missing) {
      missing = true;
      lib.error = std::string("libxcb-randr has no symbol ") + name + " (" + file + ")";
    }
  };
  find(lib.id, "xcb_randr_id");
  find(lib.query_version, "xcb_randr_query_version");
  find(lib.query_version_reply, "xcb_randr_query_version_reply");
  find(lib.get_monitors, "xcb_randr_get_monitors");
  find(lib.get_monitors_reply, "xcb_randr_get_monitors_reply");
  find(lib.get_monitors_monitors_iterator, "xcb_randr_get_monitors_monitors_iterator");
  find(lib.monitor_info_next, "xcb_randr_monitor_info_next");
  if (missing) return XcbRandrLibrary{.error = lib.error};
  return lib;
}

const XcbRandrLibrary& xcb_randr_library() {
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
