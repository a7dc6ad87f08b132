// The main window as the X server sees it: title, size, position, the size
// hints that keep a window manager from resizing it, and a second start.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app_harness.h"
#include "process_probe.h"
#include "sni_watcher.h"

namespace orbilux::app_test {
namespace {

struct ScaleCase {
  const char* gdk_scale;
  int screen_width, screen_height;
  int width, height;  // physical pixels
};

class AppWindowTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(AppWindowTest, OpensTitledCentredAtItsSizeAndCannotBeResized) {
  const ScaleCase& c = GetParam();
  AppEnvironment env(c.screen_width, c.screen_height);
  env.set_env("GDK_SCALE", std::string(c.gdk_scale));
  auto app = env.start_app();
  std::vector<WindowGeometry> windows;
  ASSERT_TRUE(eventually(
      [&] {
        windows = find_windows(env.display(), "Orbilux");
        return !windows.empty();
      },
      60s))
      << app->stderr_text();
  ASSERT_EQ(windows.size(), 1u);
  const WindowGeometry& w = windows.front();
  EXPECT_EQ(w.width, c.width);
  EXPECT_EQ(w.height, c.height);
  EXPECT_EQ(w.x, (c.screen_width - c.width) / 2);
  EXPECT_EQ(w.y, (c.screen_height - c.height) / 2);

  // A window manager keeps a window between its minimum and maximum sizes: equal
  // ones mean its frame cannot be dragged to another size.
  std::optional<SizeHints> hints = size_hints(env.display(), w.id);
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->has_min && hints->has_max);
  EXPECT_EQ(hints->min_width, c.width);
  EXPECT_EQ(hints->min_height, c.height);
  EXPECT_EQ(hints->max_width, c.width);
  EXPECT_EQ(hints->max_height, c.height);
  EXPECT_TRUE(app->running());
}

INSTANTIATE_TEST_SUITE_P(Scales, AppWindowTest,
                         ::testing::Values(ScaleCase{"1", 1280, 1024, 416, 620},
                                           ScaleCase{"2", 1920, 1400, 832, 1240}),
                         [](const auto& info) { return std::string("Scale") + info.param.gdk_scale; });

// The programs of the test's own build that run now.
std::vector<pid_t> running_programs() {
  std::vector<pid_t> out;
  for (pid_t child : child_processes(getpid())) {
    if (process_executable(child) == app_binary()) out.push_back(child);
  }
  return out;
}

// Starting the program again while it runs with its window closed to the tray:
// the second start shows that window and ends; one program, one tray item.
TEST(AppInstances, ASecondStartShowsTheRunningWindowAndEnds) {
  AppEnvironment env;
  testing::SniWatcher watcher;
  auto first = env.start_app();
  ASSERT_TRUE(watcher.wait_for_item(std::chrono::seconds(60)).has_value()) << first->stderr_text();
  ASSERT_TRUE(eventually([&] { return find_windows(env.display(), "Orbilux").size() == 1; }, 60s))
      << first->stderr_text();
  const std::uint32_t window = find_windows(env.display(), "Orbilux").front().id;
  // A tray host is there: closing the window hides it.
  bench::request_close(env.display(), window);
  ASSERT_TRUE(eventually([&] { return find_windows(env.display(), "Orbilux").empty(); }, 30s))
      << first->stderr_text();

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("another start " + std::to_string(start + 1));
    auto again = env.start_app();
    EXPECT_EQ(again->wait_exit(60s), 0) << again->stderr_text();
    std::vector<WindowGeometry> shown;
    EXPECT_TRUE(eventually(
        [&] {
          shown = find_windows(env.display(), "Orbilux");
          return !shown.empty();
        },
        30s))
        << first->stderr_text();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, window);
    EXPECT_EQ(running_programs(), std::vector<pid_t>{first->pid()});
    EXPECT_EQ(watcher.items().size(), 1u);
    bench::request_close(env.display(), window);
    ASSERT_TRUE(eventually([&] { return find_windows(env.display(), "Orbilux").empty(); }, 30s));
  }
  EXPECT_TRUE(first->running());
}

}  // namespace
}  // namespace orbilux::app_test
