// The lazily opened libxcb-randr: a library that is missing or is not
// libxcb-randr is refused with its reason; the system's is opened with every
// symbol found, and they are the ones their names say.
#include "wallpaper/linux/xcb_randr_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace orbilux::linux_wallpaper {
namespace {

TEST(XcbRandrLibrary, RefusesWhatItCannotUseWithTheReason) {
  struct Case {
    const char* file;
    const char* error_starts;
  };
  const Case cases[] = {
      {"liborbilux-no-such-library.so.0",
       "libxcb-randr could not be loaded: liborbilux-no-such-library.so.0"},
      {"libz.so.1", "libxcb-randr has no symbol xcb_randr_id (libz.so.1)"},
      // Another of XCB's extension libraries, with its own symbols only.
      {"libxcb-render.so.0", "libxcb-randr has no symbol xcb_randr_id (libxcb-render.so.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const XcbRandrLibrary lib = open_xcb_randr_library(c.file);
    EXPECT_FALSE(lib.ok());
    EXPECT_EQ(lib.error.rfind(c.error_starts, 0), 0u) << lib.error;
    EXPECT_EQ(lib.id, nullptr);
    EXPECT_EQ(lib.monitor_info_next, nullptr);
  }
}

TEST(XcbRandrLibrary, OpensTheSystemsLibraryWithEverySymbol) {
  const XcbRandrLibrary& randr = xcb_randr_library();
  ASSERT_TRUE(randr.ok()) << randr.error;
  EXPECT_EQ(&randr, &xcb_randr_library());  // opened once
  // Each address is the library's symbol of that name (xcb_randr_id is a variable).
  const std::pair<const void*, const char*> symbols[] = {
      {randr.id, "xcb_randr_id"},
      {reinterpret_cast<const void*>(randr.query_version), "xcb_randr_query_version"},
      {reinterpret_cast<const void*>(randr.query_version_reply), "xcb_randr_query_version_reply"},
      {reinterpret_cast<const void*>(randr.get_monitors), "xcb_randr_get_monitors"},
      {reinterpret_cast<const void*>(randr.get_monitors_reply), "xcb_randr_get_monitors_reply"},
      {reinterpret_cast<const void*>(randr.get_monitors_monitors_iterator),
       "xcb_randr_get_monitors_monitors_iterator"},
      {reinterpret_cast<const void*>(randr.monitor_info_next), "xcb_randr_monitor_info_next"},
  };
  for (const auto& [address, name] : symbols) {
    SCOPED_TRACE(name);
    ASSERT_NE(address, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0);
    EXPECT_STREQ(info.dli_sname, name);
    EXPECT_EQ(info.dli_saddr, address);
    EXPECT_NE(std::strstr(info.dli_fname, LIBXCB_RANDR_FILE), nullptr) << info.dli_fname;
  }
}

}  // namespace
}  // namespace orbilux::linux_wallpaper
