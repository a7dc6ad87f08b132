// GNOME, Cinnamon and MATE through GSettings (keyfile backend), read back by a
// second process with the gsettings tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "wallpaper/linux/backends.h"
#include "wallpaper/linux/linux_wallpaper_setter.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux {
namespace {

using wallpaper_test::run_process;
using wallpaper_test::TestSession;

// The key is read by a separate gsettings process, so the check sees what reached the keyfile
// backend. Trailing newlines are stripped from the printed GVariant text, e.g. 'zoom'.
std::string gsettings_get(const std::string& schema, const std::string& key) {
  auto r = run_process({"gsettings", "get", schema, key});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Values go in GVariant text form, hence the inner quotes in "'centered'".
void gsettings_set(const std::string& schema, const std::string& key, const std::string& value) {
  auto r = run_process({"gsettings", "set", schema, key, value});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

class GSettingsBackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory under the shared session directory, named after the test.
    dir_ = TestSession::get().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    // A space, a quote and a non-ASCII letter: the URI must escape them.
    file_ = dir_ / "M31 'Andromeda' \xC3\xA9.jpg";
    // One byte is enough: the setter only checks that the path exists.
    std::ofstream(file_) << "x";
    // With DESKTOP_SESSION cleared, only the XDG_CURRENT_DESKTOP set by each test picks the
    // desktop.
    unsetenv("DESKTOP_SESSION");
  }
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

// GNOME's own session type is Wayland by default: the desktop's service
// serves both kinds of session alike.
TEST_F(GSettingsBackgroundTest, GnomeFamilySetsBothUrisAndZoomOnEveryScreen) {
  // All five names map to LinuxDesktop::Gnome. Only "GNOME" runs as a Wayland session and the rest
  // as X11, and each must reach GSettings rather than the Wayland refusal or the root window.
  for (const char* desktop : {"ubuntu:GNOME", "Budgie:GNOME", "Pantheon", "Unity", "GNOME"}) {
    SCOPED_TRACE(desktop);
    const bool wayland = std::string_view(desktop) == "GNOME";
    setenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11", 1);
    setenv("WAYLAND_DISPLAY", wayland ? "wayland-0" : "", 1);
    // Old values go in first so the checks below prove they were overwritten.
    gsettings_set("org.gnome.desktop.background", "picture-options", "'centered'");
    gsettings_set("org.gnome.desktop.background", "picture-uri", "'file:///old.png'");
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
    // One picture for every screen: the main display gets it too.
    auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::MainDisplay);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    // The space becomes %20 and é (bytes C3 A9) becomes %C3%A9, while the single quote stays.
    // gsettings prints the string in double quotes because it contains a single quote.
    EXPECT_EQ(gsettings_get("org.gnome.desktop.background", "picture-uri"),
              "\"file://" + dir_.string() + "/M31%20'Andromeda'%20%C3%A9.jpg\"");
    // This schema has picture-uri-dark, so it receives the same URI as picture-uri.
    EXPECT_EQ(gsettings_get("org.gnome.desktop.background", "picture-uri-dark"),
              gsettings_get("org.gnome.desktop.background", "picture-uri"));
    EXPECT_EQ(gsettings_get("org.gnome.desktop.background", "picture-options"), "'zoom'");
  }
}

TEST_F(GSettingsBackgroundTest, CinnamonAndMateUseTheirOwnSchemas) {
  // On Wayland as on X11.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  gsettings_set("org.cinnamon.desktop.background", "picture-options", "'centered'");
  setenv("XDG_CURRENT_DESKTOP", "X-Cinnamon", 1);
  // The Cinnamon target has no dark key, so only picture-uri and the options are checked.
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_EQ(gsettings_get("org.cinnamon.desktop.background", "picture-uri"),
            "\"file://" + dir_.string() + "/M31%20'Andromeda'%20%C3%A9.jpg\"");
  EXPECT_EQ(gsettings_get("org.cinnamon.desktop.background", "picture-options"), "'zoom'");

  gsettings_set("org.mate.background", "picture-options", "'centered'");
  setenv("XDG_CURRENT_DESKTOP", "MATE", 1);
  // The MATE target has only a filename key, so it stores the path itself, which is already
  // absolute because dir_ lies under the temporary session directory.
  result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  // MATE stores a plain path, not a URI.
  EXPECT_EQ(gsettings_get("org.mate.background", "picture-filename"),
            std::string("\"").append(file_.string()).append("\""));
  EXPECT_EQ(gsettings_get("org.mate.background", "picture-options"), "'zoom'");
}

// set_gsettings_background looks the schema up before creating a GSettings object, so an unknown
// schema returns Failed instead of ending the process.
TEST_F(GSettingsBackgroundTest, MissingSchemaOrKeyFailsWithoutAborting) {
  const linux_wallpaper::GSettingsBackground missing{"org.example.NoSuchBackground", "picture-uri", nullptr,
                                                     nullptr, "picture-options"};
  auto result = linux_wallpaper::set_gsettings_background(missing, file_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
  EXPECT_EQ(result.error().text, "the settings schema org.example.NoSuchBackground is not installed");

  // picture-url is a key the schema lacks. Every key is checked before any write, so nothing is
  // changed.
  const linux_wallpaper::GSettingsBackground wrong_key{"org.gnome.desktop.background", "picture-url", nullptr,
                                                       nullptr, "picture-options"};
  result = linux_wallpaper::set_gsettings_background(wrong_key, file_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "the settings schema org.gnome.desktop.background has no key picture-url");
}

// std::filesystem::status fails for the missing file, so set_wallpaper returns NotFound before it
// detects any desktop, and the old URI stays.
TEST_F(GSettingsBackgroundTest, MissingFileIsNotFoundAndChangesNothing) {
  gsettings_set("org.gnome.desktop.background", "picture-uri", "'file:///old.png'");
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  auto result = LinuxWallpaperSetter().set_wallpaper(dir_ / "missing.jpg", DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(),
            "Wallpaper file could not be found at " + (dir_ / "missing.jpg").string());
  EXPECT_EQ(gsettings_get("org.gnome.desktop.background", "picture-uri"), "'file:///old.png'");
}

}  // namespace
}  // namespace orbilux
