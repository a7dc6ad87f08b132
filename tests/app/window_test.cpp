// The main window as the X server sees it: title, size, position, the size
// hints that keep a window manager from resizing it, and a second instance.
#include <gtest/gtest.h>

#include "app_harness.h"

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

TEST(AppInstances, ASecondStartRunsBesideTheFirst) {
  AppEnvironment env;
  auto first = env.start_app();
  ASSERT_TRUE(eventually([&] { return find_windows(env.display(), "Orbilux").size() == 1; }, 60s))
      << first->stderr_text();
  auto second = env.start_app();
  ASSERT_TRUE(eventually([&] { return find_windows(env.display(), "Orbilux").size() == 2; }, 60s))
      << second->stderr_text();
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(second->running());
}

}  // namespace
}  // namespace orbilux::app_test
