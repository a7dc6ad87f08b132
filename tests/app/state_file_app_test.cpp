// The real program over its own config folder: a state file that it refuses
// stays recoverable beside the file that replaces it, the temporary files of
// saves killed midway are cleared away at start, and something at the state
// file's path that is no state file (a FIFO, a device, a huge file, a folder)
// neither stalls the start nor fills the memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "test_content.h"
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

// The most memory the process has held (VmHWM), in KiB; -1 when unreadable.
long peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct NoStateFile {
  const char* what;
  std::function<void(const std::filesystem::path&)> make;
  bool moved_aside;  // to state.json.rejected, whole
};

void start_over(const NoStateFile& c) {
  // The program with its page holds about a third of this at its peak; a
  // reader that takes what it is given goes past it at once.
  constexpr long MEMORY_LIMIT_KIB = 350 * 1024;
  AppEnvironment env;
  const Rgb colour{40, 160, 200};
  env.serve_solid_image("heic2202a", colour);
  const std::filesystem::path path = env.state_file();
  const std::filesystem::path rejected = path.parent_path() / "state.json.rejected";
  std::filesystem::create_directories(path.parent_path());
  c.make(path);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  auto app = env.start_app();
  long peak = 0;
  bool too_much = false;
  const bool shown = eventually(
      [&] {
        peak = std::max(peak, peak_memory_kib(app->pid()));
        too_much = peak > MEMORY_LIMIT_KIB;
        if (too_much) ::kill(app->pid(), SIGKILL);  // before it takes the machine's memory
        return too_much || !app->running() || !find_windows(env.display(), "Orbilux").empty();
      },
      60s);
  ASSERT_TRUE(shown) << "no window: the start stalled\n" << app->stderr_text();
  ASSERT_FALSE(too_much) << "VmHWM " << peak << " KiB";
  ASSERT_TRUE(app->running()) << app->stderr_text();

  // The defaults: no wallpaper, so a rotation at once, from listing page 1.
  ASSERT_TRUE(
      eventually([&] { return near(root_pixel(env.display(), 640, 512).value_or(Rgb{}), colour); }, 90s))
      << app->stderr_text();
  std::string first_listing;
  for (const std::string& request : env.archive().requests()) {
    for (std::uint32_t page = 1; page <= 25 && first_listing.empty(); ++page) {
      if (request == testing::listing_path(page)) first_listing = request;
    }
  }
  EXPECT_EQ(first_listing, testing::listing_path(1));
  const long after = peak_memory_kib(app->pid());
  EXPECT_LE(after, MEMORY_LIMIT_KIB) << "VmHWM " << after << " KiB";
  if (!std::filesystem::is_directory(path)) {
    nlohmann::json state;
    EXPECT_TRUE(eventually(
        [&] {
          state = nlohmann::json::parse(read_file(path), nullptr, false);
          return state.is_object() && state["currentImage"].is_object();
        },
        20s));
    EXPECT_EQ(
        state["settings"],
        nlohmann::json({{"frequency", "hourly"}, {"displayScope", "allDisplays"}, {"isPaused", false}}));
  } else {
    EXPECT_EQ(read_file(path / "inside"), "kept");
  }

  // Nothing that is not a file is copied; a regular file too large to read is
  // moved aside whole, not copied.
  struct stat kept {};
  if (c.moved_aside) {
    ASSERT_EQ(::lstat(rejected.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_size, 400 << 20);
  } else {
    EXPECT_NE(::lstat(rejected.c_str(), &kept), 0) << "state.json.rejected was made";
  }
  EXPECT_TRUE(app->running());
}

TEST(AppStateFile, SomethingThatIsNoStateFileMeansTheDefaultsAtOnce) {
  const NoStateFile cases[] = {
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, false},
      {"a 400 MB file",
       [](const std::filesystem::path& p) {
         write_file(p, "");
         std::filesystem::resize_file(p, 400u << 20);
       },
       true},
      {"a folder",
       [](const std::filesystem::path& p) {
         std::filesystem::create_directory(p);
         write_file(p / "inside", "kept");
       },
       false},
  };
  for (const NoStateFile& c : cases) {
    SCOPED_TRACE(c.what);
    start_over(c);
  }
}

}  // namespace
}  // namespace orbilux::app_test
