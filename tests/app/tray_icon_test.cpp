// The tray icon's picture goes to a file of the user's runtime folder for the
// tray host to read. Where that file cannot be written the real program still
// starts: its tray registers with the host under the installed theme icon's
// name, the menu works, and standard error says why.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sni_watcher.h"

namespace orbilux::app_test {
namespace {

namespace fs = std::filesystem;

struct RuntimeCase {
  const char* name;
  // Makes an unusable runtime folder under `dir` and returns its path. The
  // tests run as root, so a file in the way stands in for a lack of rights.
  fs::path (*make)(const fs::path& dir);
};

TEST(AppTrayIcon, AnIconFileThatCannotBeWrittenLeavesAWorkingTrayWithTheThemeIcon) {
  const std::vector<RuntimeCase> cases = {
      {"the runtime folder is a file",
       [](const fs::path& dir) {
         const fs::path path = dir / "runtime-file";
         std::ofstream(path) << "not a folder\n";
         return path;
       }},
      {"the runtime folder would lie inside a file",
       [](const fs::path& dir) {
         const fs::path blocker = dir / "not-a-folder";
         std::ofstream(blocker) << "x";
         return blocker / "runtime";
       }},
      {"a file stands where the icon's folder goes",
       [](const fs::path& dir) {
         const fs::path path = dir / "runtime";
         fs::create_directories(path);
         fs::permissions(path, fs::perms::owner_all);
         std::ofstream(path / "orbilux") << "not a folder\n";
         return path;
       }},
  };
  for (const RuntimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnvironment env;
    env.serve_solid_image("heic2501a", Rgb{160, 140, 20});
    env.set_env("XDG_RUNTIME_DIR", c.make(env.dir()).string());
    testing::SniWatcher watcher;
    auto app = env.start_app();

    auto item = watcher.wait_for_item(std::chrono::seconds(60));
    ASSERT_TRUE(item.has_value()) << app->stderr_text();
    testing::SniItemClient tray(*item);
    EXPECT_EQ(tray.string_property("IconName"), "com.velmor.orbilux");
    std::optional<testing::MenuNode> root = tray.layout();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->children.size(), 8u);

    // The menu works: "Pause / Resume" pauses the default, running schedule.
    ASSERT_TRUE(tray.click_label("Pause / Resume"));
    nlohmann::json state;
    EXPECT_TRUE(eventually(
        [&] {
          std::ifstream in(env.state_file());
          state = nlohmann::json::parse(in, nullptr, false);
          return state.is_object() && state["settings"]["isPaused"] == true;
        },
        60s))
        << state.dump() << "\n"
        << app->stderr_text();

    EXPECT_TRUE(app->running());
    const std::string said = app->stderr_text();
    EXPECT_NE(said.find("the tray icon's picture could not be written ("), std::string::npos) << said;
    EXPECT_NE(said.find("); the tray uses the icon named \"com.velmor.orbilux\"\n"), std::string::npos)
        << said;
  }
}

}  // namespace
}  // namespace orbilux::app_test
