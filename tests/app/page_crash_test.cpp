// A page whose web process ends (a crash, the out-of-memory killer) comes
// back: the real program's web process is killed and the page loads again in
// a new one, with a working bridge. WebDriver ends its session when the page's
// web process dies, so the program runs on its own and is watched from
// outside: its child processes, its tray, and the update host that the page's
// commands reach.
#include <gtest/gtest.h>
#include <signal.h>

#include "app_harness.h"
#include "sni_watcher.h"
#include "test_content.h"

namespace orbilux::app_test {
namespace {

const std::string UPDATE_PATH = testing::update_check_path();

std::size_t count_lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(AppPageCrash, ThePageComesBackInANewWebProcessWithAWorkingBridge) {
  AppEnvironment env;
  env.serve_solid_image("heic2401a", Rgb{10, 120, 60});
  // No update on offer: each check the page makes is one request here.
  env.archive().set(UPDATE_PATH, testing::ArchiveResponse::with_status(204));
  testing::SniWatcher watcher;
  auto app = env.start_app();
  auto item = watcher.wait_for_item(std::chrono::seconds(60));
  ASSERT_TRUE(item.has_value()) << app->stderr_text();
  testing::SniItemClient tray(*item);
  auto checks = [&] { return env.archive().request_count(UPDATE_PATH); };
  // The page's quiet update check, a few seconds after it has loaded.
  ASSERT_TRUE(eventually([&] { return checks() >= 1; }, 60s)) << app->stderr_text();

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<pid_t> before = web_processes(app->pid());
    ASSERT_EQ(before.size(), 1u);
    const std::size_t checks_before = checks();
    ASSERT_EQ(kill(before[0], SIGKILL), 0);

    // A new web process, not the one killed.
    ASSERT_TRUE(eventually(
        [&] {
          const std::vector<pid_t> after = web_processes(app->pid());
          return after.size() == 1 && after[0] != before[0];
        },
        60s))
        << app->stderr_text();
    // The new page runs its script and its command reaches the program: the
    // quiet update check of a freshly loaded page.
    ASSERT_TRUE(eventually([&] { return checks() >= checks_before + 1; }, 60s)) << app->stderr_text();
    // Events reach the new page's listeners, and its command the program:
    // the tray's check asks the page to check.
    ASSERT_TRUE(tray.click_label("Check for Updates\xE2\x80\xA6"));
    EXPECT_TRUE(eventually([&] { return checks() >= checks_before + 2; }, 30s)) << app->stderr_text();
  }
  EXPECT_TRUE(app->running());
  EXPECT_EQ(count_lines_with(app->stderr_text(), "the page's web process crashed"), 2u) << app->stderr_text();
}

}  // namespace
}  // namespace orbilux::app_test
