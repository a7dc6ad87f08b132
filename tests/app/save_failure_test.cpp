// The real program over folders it cannot write. A change whose save fails (a
// full config folder, a file where the folder belongs) is kept, said once on
// standard error, and written by the scheduler once there is room, or as the
// program ends (SIGTERM, as a logout sends, or Quit). A cache or temporary
// folder that cannot be written (full, read-only) ends a rotation after one
// download, with that folder's own error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sni_watcher.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::app_test {
namespace {

using nlohmann::json;
using testing::read_file;

const std::string SAVE_FAILED = "Orbilux could not save its state to ";

// Null while there is no file yet: a discarded value would throw at its first key.
json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  json parsed = json::parse(in, nullptr, false);
  return parsed.is_discarded() ? json() : parsed;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives this test process a mount namespace of its own (once), so that
// whatever it mounts goes away with it, however it ends. The first call must
// come while the process has one thread (before any AppEnvironment exists).
// False, with errno, where mounts are not permitted.
bool private_mounts() {
  static bool done = false;
  if (!done)
    done = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// A small tmpfs mounted on `folder` for the test: filled up, so that no write
// finds room, or read-only.
class Tmpfs {
 public:
  Tmpfs(std::filesystem::path folder, bool read_only) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    if (mount("tmpfs", folder_.c_str(), "tmpfs", flags, "size=256k,mode=0755") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~Tmpfs() {
    if (error_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  // Empty when mounted.
  const std::string& error() const { return error_; }

  // Takes every free byte with one file; true when the tmpfs is full.
  bool fill() {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string chunk(4096, 'x');
    int last_errno = 0;
    for (int i = 0; i < 1024; ++i) {  // at most 4 MiB: far past the size
      if (::write(fd, chunk.data(), chunk.size()) < 0) {
        last_errno = errno;
        break;
      }
    }
    ::close(fd);
    return last_errno == ENOSPC;
  }
  void free() { std::filesystem::remove(filler()); }

 private:
  std::filesystem::path filler() const { return folder_ / "filler"; }
  std::filesystem::path folder_;
  std::string error_;
};

std::uint64_t now_secs() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// The program's page once it is ready.
std::unique_ptr<WebDriver> open_page(AppEnvironment& env) {
  auto driver = std::make_unique<WebDriver>(env);
  EXPECT_EQ(driver->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
            true);
  return driver;
}

// Waits until the state file records a current wallpaper (the first rotation's save).
bool first_rotation_saved(AppEnvironment& env) {
  return eventually([&] { return read_json(env.state_file())["currentImage"].is_object(); }, 90s);
}

TEST(AppSaveFailure, ChangesMadeWhileTheConfigFolderIsFullAreWrittenOnceThereIsRoom) {
  if (!private_mounts()) GTEST_SKIP() << "no mounts here: " << std::strerror(errno);
  AppEnvironment env;
  env.serve_solid_image("heic2501a", Rgb{30, 120, 200});
  Tmpfs config(env.dir() / "config", /*read_only=*/false);
  ASSERT_EQ(config.error(), "");
  auto driver = open_page(env);
  ASSERT_TRUE(first_rotation_saved(env)) << driver->stderr_text();
  const std::string before = read_file(env.state_file());

  ASSERT_TRUE(config.fill());
  json frequency = driver->invoke("set_frequency", {{"frequency", "daily"}});
  ASSERT_EQ(frequency["ok"], true) << frequency.dump();
  EXPECT_EQ(frequency["value"]["settings"]["frequency"], "daily");
  json paused = driver->invoke("toggle_paused");
  ASSERT_EQ(paused["ok"], true) << paused.dump();
  EXPECT_EQ(paused["value"]["settings"]["isPaused"], true);

  // Nothing written and nothing torn: the last whole file stays, alone.
  EXPECT_EQ(read_file(env.state_file()), before);
  for (const auto& entry : std::filesystem::directory_iterator(env.state_file().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "state.json");
  }
  // Said once for both failed saves, with the reason.
  std::string said = driver->stderr_text();
  EXPECT_EQ(occurrences(said, SAVE_FAILED), 1u) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;

  // Room again: the scheduler's next pass (every 20 s) writes the changes,
  // with no further change made.
  config.free();
  json saved;
  EXPECT_TRUE(eventually(
      [&] {
        saved = read_json(env.state_file());
        return saved.is_object() && saved["settings"]["frequency"] == "daily" &&
               saved["settings"]["isPaused"] == true;
      },
      60s))
      << read_file(env.state_file());
  EXPECT_EQ(saved["currentImage"]["id"], "heic2501a");
  EXPECT_EQ(occurrences(driver->stderr_text(), SAVE_FAILED), 1u) << driver->stderr_text();

  // And they outlast the program.
  driver.reset();
  driver = open_page(env);
  json state = driver->invoke("get_state");
  ASSERT_EQ(state["ok"], true) << state.dump();
  EXPECT_EQ(state["value"]["settings"]["frequency"], "daily");
  EXPECT_EQ(state["value"]["settings"]["isPaused"], true);
}

// The change is made through the tray while a file stands where the config
// folder belongs; the folder comes back and the program is ended at once,
// before its scheduler would save: ending writes the change.
TEST(AppSaveFailure, EndingTheProgramWritesAChangeWhoseSaveFailed) {
  enum class End { Sigterm, Quit };
  for (End end : {End::Sigterm, End::Quit}) {
    SCOPED_TRACE(end == End::Sigterm ? "SIGTERM" : "Quit");
    AppEnvironment env;
    env.serve_solid_image("heic2502a", Rgb{160, 60, 30});
    testing::SniWatcher watcher;
    auto app = env.start_app();
    auto item = watcher.wait_for_item(std::chrono::seconds(60));
    ASSERT_TRUE(item.has_value()) << app->stderr_text();
    testing::SniItemClient tray(*item);
    ASSERT_TRUE(first_rotation_saved(env)) << app->stderr_text();

    const std::filesystem::path folder = env.state_file().parent_path();
    const std::filesystem::path away = folder.parent_path() / "Orbilux.away";
    std::filesystem::rename(folder, away);
    testing::write_file(folder, "in the way");
    ASSERT_TRUE(tray.click_label("Daily"));
    ASSERT_TRUE(eventually([&] { return occurrences(app->stderr_text(), SAVE_FAILED) == 1; }, 20s))
        << app->stderr_text();
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);

    if (end == End::Sigterm) {
      ASSERT_EQ(kill(app->pid(), SIGTERM), 0);
    } else {
      // The process may end before dbusmenu answers the click: its answer is no measure.
      (void)tray.click(tray.find_id("Quit Orbilux"));
    }
    std::optional<int> code = app->wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the program kept running";
    EXPECT_EQ(*code, 0) << app->stderr_text();
    json saved = read_json(env.state_file());
    EXPECT_EQ(saved["settings"]["frequency"], "daily") << read_file(env.state_file());
    EXPECT_EQ(saved["currentImage"]["id"], "heic2502a");
  }
}

// Several candidates, each with a fallback address; a folder the picture must
// pass through cannot be written.
TEST(AppSaveFailure, AnUnwritableCacheOrTemporaryFolderEndsTheRotationAfterOneDownload) {
  if (!private_mounts()) GTEST_SKIP() << "no mounts here: " << std::strerror(errno);
  struct Case {
    const char* name;
    const char* folder;  // under the test's folder
    bool read_only;      // else full
    bool is_temp;        // TMPDIR, else the cache's folder
    const char* error_start;
  };
  const Case cases[] = {
      {"full data folder", "data/Orbilux", false, false, "Cache file I/O error: "},
      {"read-only temporary folder", "tmp", true, true, "Temporary file I/O error: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    AppEnvironment env;
    const std::vector<std::string> ids = {"heic2503a", "heic2504a", "heic2505a", "heic2506a"};
    std::vector<testing::ListingEntry> entries;
    for (const auto& id : ids) entries.push_back({id, "Galaxy " + id, 6000, 3375, ""});
    for (std::uint32_t page = 1; page <= 25; ++page) {
      env.archive().set(testing::listing_path(page),
                        testing::ArchiveResponse::ok(testing::listing_page(entries)));
    }
    const std::string jpeg = testing::make_test_jpeg(1920, 1080, 7, 40);
    for (const auto& id : ids) {
      env.archive().set(testing::details_path(id),
                        testing::ArchiveResponse::ok(testing::details_page(id, {"large", "wallpaper5"})));
      for (const char* size : {"large", "wallpaper5"}) {
        env.archive().set(testing::image_path(size, id), testing::ArchiveResponse::ok(jpeg, "image/jpeg"));
      }
    }
    Tmpfs blocked(env.dir() / k.folder, k.read_only);
    ASSERT_EQ(blocked.error(), "");
    if (!k.read_only) {
      ASSERT_TRUE(blocked.fill());
    }
    if (k.is_temp) env.set_env("TMPDIR", (env.dir() / k.folder).string());

    const std::uint64_t started = now_secs();
    auto driver = open_page(env);
    // The first scheduled rotation begins at start-up: there is no wallpaper.
    json state;
    ASSERT_TRUE(eventually(
        [&] {
          json answer = driver->invoke("get_state");
          state = answer["value"];
          return answer["ok"] == true && state["isLoading"] == false && state["errorMessage"].is_string();
        },
        90s))
        << state.dump() << "\n"
        << driver->stderr_text();
    const std::string error = state["errorMessage"];
    EXPECT_EQ(error.rfind(k.error_start, 0), 0u) << error;

    std::size_t images = 0;
    for (const auto& path : env.archive().requests()) {
      if (path.rfind("/archives/images/", 0) == 0) ++images;
    }
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(env.archive().request_count(testing::image_path("large", ids[0])), 1u);
    // The retry rule: the next try 300 s on; the picture is not held against its id.
    json saved = read_json(env.state_file());
    ASSERT_TRUE(saved["nextChangeEpochSecs"].is_number()) << saved.dump();
    EXPECT_GE(saved["nextChangeEpochSecs"].get<std::uint64_t>(), started + 300);
    EXPECT_EQ(saved["recentImageIds"], json::array());
  }
}

}  // namespace
}  // namespace orbilux::app_test
