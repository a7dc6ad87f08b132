// The real program over its own config folder: a state file that it refuses
// stays recoverable beside the file that replaces it, and the temporary files
// of saves killed midway are cleared away at start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "test_files.h"

namespace orbilux::app_test {
namespace {

using testing::read_file;
using testing::write_file;

TEST(AppStateFile, ARefusedFileIsKeptBesideItAndStaleTemporaryFilesGo) {
  AppEnvironment env;
  env.serve_solid_image("heic2201a", Rgb{200, 40, 40});
  const std::filesystem::path folder = env.state_file().parent_path();
  std::filesystem::create_directories(folder);
  // A hand edit the reader refuses: the frequency's name capitalised.
  const std::string edited = R"({
  "settings": {
    "frequency": "Daily",
    "displayScope": "mainDisplay",
    "isPaused": false
  },
  "nextPageNumber": 7,
  "recentImageIds": ["heic0001a", "heic0002a"],
  "recentContentHashes": []
})";
  write_file(env.state_file(), edited);
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::filesystem::path stale = folder / "state.json.tmp-999999-0";
  const std::filesystem::path in_progress = folder / "state.json.tmp-999998-3";
  write_file(stale, "{\n  \"settings\": {");
  write_file(in_progress, "{\n  \"settings\": {");
  std::filesystem::last_write_time(stale, now - std::chrono::hours(3));

  // The defaults have no wallpaper and nothing scheduled: the first rotation
  // runs at once and its save replaces the refused file.
  auto app = env.start_app();
  nlohmann::json state;
  const bool saved = eventually(
      [&] {
        state = nlohmann::json::parse(read_file(env.state_file()), nullptr, false);
        return state.is_object() && state["currentImage"].is_object();
      },
      90s);
  ASSERT_TRUE(saved) << app->stderr_text() << "\nstate file: " << read_file(env.state_file());
  EXPECT_EQ(state["settings"]["frequency"], "hourly");
  EXPECT_EQ(state["currentImage"]["id"], "heic2201a");

  EXPECT_EQ(read_file(folder / "state.json.rejected"), edited);
  EXPECT_FALSE(std::filesystem::exists(stale));
  // Fresh: as far as this start can tell, another instance is writing it.
  EXPECT_TRUE(std::filesystem::exists(in_progress));
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orbilux::app_test
