// XFCE against the real xfconfd, started by D-Bus activation on the test's
// private session bus; read back with xfconf-query, a second process.
#include <gtest/gtest.h>

#include <fstream>

#include "wallpaper/linux/backends.h"
#include "wallpaper/linux/linux_wallpaper_setter.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux {
namespace {

using wallpaper_test::run_process;
using wallpaper_test::TestSession;
using wallpaper_test::Xvfb;

// Reads a property through a separate xfconf-query process. A non-zero exit gives "<unset>", and
// trailing newlines are removed so the result can be compared with a path.
std::string xfconf_get(const std::string& property) {
  auto r = run_process({"xfconf-query", "-c", "xfce4-desktop", "-p", property});
  if (r.exit_code != 0) return "<unset>";
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// "-n" creates the property if it is missing, with the type given by "-t". A failure fails the
// current test, but ASSERT returns only from this helper.
void xfconf_set(const std::string& property, const std::string& type, const std::string& value) {
  auto r =
      run_process({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t", type, "-s", value});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

class XfceWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory for each test, named after the test, inside the session's directory.
    dir_ = TestSession::get().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    // A space and non-ASCII UTF-8 bytes in the name test both the UTF-8 check and passing the path
    // through D-Bus.
    file_ = dir_ / "Crab Nebula \xC3\xA9.jpg";
    std::ofstream(file_) << "x";
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // Removes everything under /backdrop recursively, so each test starts from an empty desktop.
    // The exit code is ignored because there may be nothing to remove.
    run_process({"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-r", "-R"});
  }
  // Three backdrops on two monitors, DP-1 with two workspaces, each holding an old image and style
  // 1.
  void seed_two_monitors() {
    for (const char* base :
         {"/backdrop/screen0/monitorDP-1/workspace0", "/backdrop/screen0/monitorDP-1/workspace1",
          "/backdrop/screen0/monitorHDMI-1/workspace0"}) {
      xfconf_set(std::string(base) + "/last-image", "string", "/old.png");
      xfconf_set(std::string(base) + "/image-style", "int", "1");
    }
  }
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(XfceWallpaperTest, AllDisplaysSetsEveryMonitorAndWorkspace) {
  seed_two_monitors();
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  for (const char* base :
       {"/backdrop/screen0/monitorDP-1/workspace0", "/backdrop/screen0/monitorDP-1/workspace1",
        "/backdrop/screen0/monitorHDMI-1/workspace0"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(xfconf_get(std::string(base) + "/last-image"), file_.string());
    // 5 is IMAGE_STYLE_ZOOMED, written to every chosen backdrop.
    EXPECT_EQ(xfconf_get(std::string(base) + "/image-style"), "5");
  }
}

TEST_F(XfceWallpaperTest, MainDisplaySetsTheFirstMonitorOrThePrimaryOne) {
  seed_two_monitors();
  unsetenv("DISPLAY");  // no X display: the first monitor in the channel's order
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-1/workspace0/last-image"), file_.string());
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-1/workspace1/last-image"), file_.string());
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"), "/old.png");
  // The other monitor's style is untouched as well, not only its image.
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorHDMI-1/workspace0/image-style"), "1");

  // With RandR naming HDMI-1 the primary monitor, that one is the main display.
  seed_two_monitors();
  Xvfb x(1280, 480);
  x.add_monitor("DP-1", 0, 0, 640, 480, "screen");
  x.add_monitor("*HDMI-1", 640, 0, 640, 480);
  setenv("DISPLAY", x.display().c_str(), 1);
  result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"), file_.string());
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-1/workspace0/last-image"), "/old.png");
}

// With no backdrop stored, each RandR monitor gets a workspace0 backdrop named after it.
TEST_F(XfceWallpaperTest, FreshDesktopGetsOneBackdropPerRandrMonitor) {
  Xvfb x(1280, 480);
  x.add_monitor("DP-1", 0, 0, 640, 480, "screen");
  x.add_monitor("DP-2", 640, 0, 640, 480);
  setenv("DISPLAY", x.display().c_str(), 1);
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-1/workspace0/last-image"), file_.string());
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-2/workspace0/last-image"), file_.string());
  EXPECT_EQ(xfconf_get("/backdrop/screen0/monitorDP-2/workspace0/image-style"), "5");
}

}  // namespace
}  // namespace orbilux
