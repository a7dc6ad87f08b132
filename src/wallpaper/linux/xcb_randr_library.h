// libxcb-randr, opened by the first root-window setter or monitor query that
// needs it instead of linked into the program: linked, it is loaded before main
// and sits in every symbol lookup of the start-up, for a part of the program
// that only the desktops without a wallpaper service of their own reach.
#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <string>

namespace orbilux::linux_wallpaper {

// The system's libxcb-randr, by the name its packages give it.
inline constexpr const char* LIBXCB_RANDR_FILE = "libxcb-randr.so.0";

// What this program uses of libxcb-randr, looked up in the library.
struct XcbRandrLibrary {
  // The extension's identity for xcb_get_extension_data (a variable of the library).
  xcb_extension_t* id = nullptr;
  decltype(&::xcb_randr_query_version) query_version = nullptr;
  decltype(&::xcb_randr_query_version_reply) query_version_reply = nullptr;
  decltype(&::xcb_randr_get_monitors) get_monitors = nullptr;
  decltype(&::xcb_randr_get_monitors_reply) get_monitors_reply = nullptr;
  decltype(&::xcb_randr_get_monitors_monitors_iterator) get_monitors_monitors_iterator = nullptr;
  decltype(&::xcb_randr_monitor_info_next) monitor_info_next = nullptr;

  // Why the library cannot be used; empty when it can, and then every
  // member above is set.
  std::string error;
  bool ok() const { return error.empty(); }
};

// Opens `file` (a name the dynamic loader searches for, or a path) and looks up
// each symbol. The library stays open for the rest of the process. On failure
// `error` says which step failed.
XcbRandrLibrary open_xcb_randr_library(const char* file);

// The system's libxcb-randr, opened once by the first caller, from any thread;
// when it cannot be used, the reason is written to stderr once.
const XcbRandrLibrary& xcb_randr_library();

}  // namespace orbilux::linux_wallpaper
