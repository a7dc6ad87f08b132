// The tray's libayatana-appindicator3, opened rather than linked: a library
// that is missing or is not libayatana-appindicator3 is refused with its
// reason; the system's is opened with every function found, and the functions
// are the ones their names say. Runs in the tray tests' process (GTK set up,
// a private session bus).
#include "shell/appindicator_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/linux/glib_handles.h"

namespace orbilux {
namespace {

TEST(AppIndicatorLibrary, RefusesWhatItCannotUseWithTheReason) {
  struct Case {
    const char* file;
    const char* error_starts;
  };
  const Case cases[] = {
      {"liborbilux-no-such-library.so.0",
       "libayatana-appindicator3 could not be loaded: liborbilux-no-such-library.so.0"},
      {"libz.so.1", "libayatana-appindicator3 has no function app_indicator_get_type (libz.so.1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const AppIndicatorLibrary lib = open_appindicator_library(c.file);
    EXPECT_FALSE(lib.ok());
    EXPECT_EQ(lib.error.rfind(c.error_starts, 0), 0u) << lib.error;
    EXPECT_EQ(lib.get_type, nullptr);
    EXPECT_EQ(lib.set_title, nullptr);
    EXPECT_EQ(lib.set_menu, nullptr);
    EXPECT_EQ(lib.set_status, nullptr);
  }
}

TEST(AppIndicatorLibrary, OpensTheSystemsLibraryWithEveryFunction) {
  const AppIndicatorLibrary& lib = appindicator_library();
  ASSERT_TRUE(lib.ok()) << lib.error;
  EXPECT_EQ(&lib, &appindicator_library());  // opened once

  // Each pointer is the library's function of its name.
  const std::pair<const void*, const char*> functions[] = {
      {reinterpret_cast<const void*>(lib.get_type), "app_indicator_get_type"},
      {reinterpret_cast<const void*>(lib.set_title), "app_indicator_set_title"},
      {reinterpret_cast<const void*>(lib.set_menu), "app_indicator_set_menu"},
      {reinterpret_cast<const void*>(lib.set_status), "app_indicator_set_status"},
  };
  for (const auto& [function, name] : functions) {
    SCOPED_TRACE(name);
    ASSERT_NE(function, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(function, &info), 0);
    ASSERT_NE(info.dli_sname, nullptr);
    EXPECT_STREQ(info.dli_sname, name);
    EXPECT_NE(std::string(info.dli_fname).find(APPINDICATOR_FILE), std::string::npos) << info.dli_fname;
  }

  // And they do what the tray needs: an indicator of the library's type takes
  // a title, a status and a menu (which the library then serves over dbusmenu).
  const GType type = lib.get_type();
  EXPECT_STREQ(g_type_name(type), "AppIndicator");
  GObjectPtr<AppIndicator> indicator(G_TYPE_CHECK_INSTANCE_CAST(
      g_object_new(type, "id", "library-test", "category", "ApplicationStatus", nullptr), type,
      AppIndicator));
  ASSERT_NE(indicator, nullptr);
  lib.set_title(indicator.get(), "Orbilux \u2026 title");
  lib.set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  GObject* server = nullptr;
  g_object_get(indicator.get(), "dbus-menu-server", &server, nullptr);
  EXPECT_EQ(server, nullptr);
  lib.set_menu(indicator.get(), GTK_MENU(gtk_menu_new()));

  g_autofree gchar* title = nullptr;
  g_autofree gchar* status = nullptr;
  g_object_get(indicator.get(), "title", &title, "status", &status, "dbus-menu-server", &server, nullptr);
  const GObjectPtr<GObject> owned_server(server);
  EXPECT_STREQ(title, "Orbilux \u2026 title");
  EXPECT_STREQ(status, "Active");
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(server), "DbusmenuServer");
}

}  // namespace
}  // namespace orbilux
