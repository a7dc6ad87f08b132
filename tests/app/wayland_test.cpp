// The real program on a Wayland desktop that Orbilux knows no wallpaper
// service of: Weston on its headless backend, the window on Wayland itself or
// on Xwayland. What Weston shows is read back from its scene graph, the page
// through WebDriver. Weston has no input here: the window is closed through
// the end-to-end build's close signal, which closes it as its title bar's
// close button does.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sni_watcher.h"
#include "weston.h"

namespace orbilux::app_test {
namespace {

using nlohmann::json;

const std::string WESTON_UNSUPPORTED =
    "the wallpaper of weston cannot be set: on Wayland, Orbilux sets it on GNOME, Cinnamon, MATE, KDE Plasma "
    "and XFCE only";

// The criticals GTK wrote, leaving out those of the seat: Weston's headless
// backend has no input devices, and GTK asks for a keyboard and a pointer.
std::vector<std::string> criticals(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const bool seatless =
        line.find("GDK_IS_SEAT") != std::string::npos || line.find("GDK_IS_DEVICE") != std::string::npos;
    if (line.find("-CRITICAL **") != std::string::npos && !seatless) found.push_back(line);
  }
  return found;
}

json state_of(WebDriver& driver) {
  const json answer = driver.invoke("get_state");
  return answer["ok"] == true ? answer["value"] : json();
}

bool running(pid_t pid) { return kill(pid, 0) == 0; }

class AppOnWayland : public ::testing::TestWithParam<bool> {
 protected:
  bool xwayland() const { return GetParam(); }
};

// The root window of Xwayland is never on screen: painting it would report a
// wallpaper nobody sees. The rotation fails with the desktop's name instead,
// and the X root keeps no picture. Without a tray host the X11-only XEmbed
// icon is not built on a Wayland display (GTK wrote a critical for it), and
// closing the window minimises it: Weston takes a Wayland window off the
// screen (its window switcher brings it back); its X11 window manager leaves
// an Xwayland window where it is. Either way the program runs on in reach.
TEST_P(AppOnWayland, TheWindowShowsTheWallpaperFailsByNameAndClosingMinimises) {
  AppEnvironment env;
  env.serve_solid_image("heic2101a", Rgb{30, 170, 90});
  Weston weston(env, xwayland());
  weston.enter(env, "weston");

  WebDriver driver(env);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"), true)
      << driver.stderr_text();
  ASSERT_TRUE(eventually([&] { return weston.shows("Orbilux"); }, 30s)) << driver.stderr_text();

  // A fresh start rotates at once; the setter's failure is the state's error.
  json state;
  ASSERT_TRUE(eventually(
      [&] {
        state = state_of(driver);
        return state.is_object() && state["isLoading"] == false && state["errorMessage"].is_string();
      },
      90s))
      << state.dump() << driver.stderr_text();
  EXPECT_EQ(state["errorMessage"], WESTON_UNSUPPORTED);
  EXPECT_TRUE(state["currentImage"].is_null()) << state.dump();
  EXPECT_EQ(driver.wait_for("!document.getElementById('errorBanner').hidden"), true);
  if (xwayland()) {
    EXPECT_FALSE(root_pixel(weston.xwayland_display(), 10, 10).has_value());
  }
  EXPECT_EQ(criticals(driver.stderr_text()), std::vector<std::string>{});

  const std::optional<pid_t> app = driver.app_pid();
  ASSERT_TRUE(app);
  ASSERT_EQ(kill(*app, SIGUSR1), 0);
  if (xwayland()) {
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(weston.shows("Orbilux"));
  } else {
    EXPECT_TRUE(eventually([&] { return !weston.shows("Orbilux"); }, 20s)) << driver.stderr_text();
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(running(*app));
  EXPECT_EQ(driver.execute("return document.title;"), "Orbilux");
}

INSTANTIATE_TEST_SUITE_P(Sessions, AppOnWayland, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Xwayland" : "Wayland"; });

// With a tray host on Wayland, closing hides the window and "Open Orbilux"
// brings it back onto the screen.
TEST(AppOnWaylandWithTray, ClosingHidesUntilOpenShowsTheWindow) {
  AppEnvironment env;
  testing::SniWatcher watcher;
  Weston weston(env, /*xwayland=*/false);
  weston.enter(env, "weston");
  auto app = env.start_app();
  auto item = watcher.wait_for_item(std::chrono::seconds(60));
  ASSERT_TRUE(item.has_value()) << app->stderr_text();
  testing::SniItemClient tray(*item);
  ASSERT_TRUE(eventually([&] { return weston.shows("Orbilux"); }, 60s)) << app->stderr_text();

  ASSERT_EQ(kill(app->pid(), SIGUSR1), 0);
  ASSERT_TRUE(eventually([&] { return !weston.shows("Orbilux"); }, 20s)) << app->stderr_text();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app->running());
  ASSERT_TRUE(tray.click_label("Open Orbilux"));
  EXPECT_TRUE(eventually([&] { return weston.shows("Orbilux"); }, 20s)) << app->stderr_text();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(criticals(app->stderr_text()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orbilux::app_test
