// Many threads on one AppState at once. Built and run under ThreadSanitizer by
// the tsan suite (it selects tests whose name holds "Concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/app_state.h"
#include "store/state_file.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 60;

std::shared_ptr<AppState> make_state(const Services& services, const std::filesystem::path& state_path,
                                     const std::filesystem::path& current,
                                     std::shared_ptr<WallpaperSetter> setter) {
  AppStateParts parts;
  parts.state_path = state_path;
  parts.wallpaper_setter = std::move(setter);
  InnerState inner;
  inner.current_file_path = current;
  return std::make_shared<AppState>(services, std::move(parts), std::move(inner));
}

// Reads the file over and over while it is being replaced: every read must be
// one writer's whole output.
class FileWatcher {
 public:
  explicit FileWatcher(std::filesystem::path path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~FileWatcher() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int reads() const { return reads_.load(); }
  int torn() const { return torn_.load(); }

 private:
  void run() {
    while (!stop_.load()) {
      if (!std::filesystem::exists(path_)) continue;
      std::string text = read_file(path_);
      reads_.fetch_add(1);
      if (!deserialize_persisted_state(text).ok()) torn_.fetch_add(1);
    }
  }
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
  std::atomic<int> torn_{0};
  std::thread thread_;
};

TEST(StateConcurrency, OperationsAndSnapshotsFromManyThreads) {
  TempDir dir;
  TestServices services(dir.path());
  const std::filesystem::path current = dir.path() / "current.jpg";
  write_file(current, "jpeg");
  auto setter = std::make_shared<RecordingSetter>();
  auto state = make_state(services, dir.path() / "Orbilux" / "state.json", current, setter);
  state->remember_image_id("first");  // the watcher starts on a whole file
  FileWatcher watcher(state->state_path);

  std::atomic<int> snapshots_checked{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        switch ((t + i) % 6) {
          case 0:
            state->set_frequency(static_cast<ChangeFrequency>(i % 5));
            break;
          case 1:
            state->toggle_paused();
            break;
          case 2:
            state->set_display_scope(i % 2 ? DisplayScope::MainDisplay : DisplayScope::AllDisplays);
            break;
          case 3:
            state->remember_image_id(
                std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i)));
            break;
          case 4: {
            std::string json = serialize_state_snapshot(state->snapshot());
            if (json.rfind("{\"settings\":", 0) == 0) snapshots_checked.fetch_add(1);
            break;
          }
          default:
            with_inner_state(*state, [&](InnerState& inner) {
              inner.is_loading = !inner.is_loading;
              inner.candidates.push_back(HubbleImage{});
              if (inner.candidates.size() > 4) inner.candidates.pop_front();
            });
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  watcher.stop();

  EXPECT_EQ(snapshots_checked.load(), THREADS * ROUNDS / 6);
  EXPECT_EQ(watcher.torn(), 0) << "of " << watcher.reads() << " reads";
  // Every change of a stored field is saved in its own section, so the file
  // holds exactly the final state.
  PersistedState in_memory =
      with_inner_state(*state, [](InnerState& inner) { return persisted_state_of(inner); });
  auto on_disk = deserialize_persisted_state(read_file(state->state_path));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(on_disk.value(), in_memory);
  EXPECT_EQ(in_memory.recent_image_ids.size(), std::size_t{1} + THREADS * ROUNDS / 6);
  EXPECT_EQ(setter->calls().size(), static_cast<std::size_t>(THREADS * ROUNDS / 6));
  // Nothing but state.json is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(state->state_path.parent_path())) {
    EXPECT_EQ(e.path().filename(), "state.json");
  }
}

// Two instances of the program over one state file: the file is always one
// instance's whole output.
TEST(StateConcurrency, TwoStatesSavingOneFile) {
  TempDir dir;
  TestServices services(dir.path());
  const std::filesystem::path path = dir.path() / "state.json";
  auto a = make_state(services, path, dir.path() / "none-a", std::make_shared<RecordingSetter>());
  auto b = make_state(services, path, dir.path() / "none-b", std::make_shared<RecordingSetter>());
  a->remember_image_id("start");
  FileWatcher watcher(path);
  std::thread ta([&] {
    for (int i = 0; i < 150; ++i) a->remember_image_id(std::string("a").append(std::to_string(i)));
  });
  std::thread tb([&] {
    for (int i = 0; i < 150; ++i) b->remember_image_id(std::string("b").append(std::to_string(i)));
  });
  ta.join();
  tb.join();
  watcher.stop();
  EXPECT_EQ(watcher.torn(), 0) << "of " << watcher.reads() << " reads";
  auto on_disk = deserialize_persisted_state(read_file(path));
  ASSERT_TRUE(on_disk.ok());
  auto final_of = [](AppState& s) {
    return with_inner_state(s, [](InnerState& in) { return persisted_state_of(in); });
  };
  EXPECT_TRUE(on_disk.value() == final_of(*a) || on_disk.value() == final_of(*b));
}

// A second instance starting while the first saves: its clean-up of stale
// temporary files must not take the file the first one is about to rename.
TEST(StateConcurrency, StartingInstanceLeavesARunningOnesSavesAlone) {
  TempDir dir;
  TestServices services(dir.path());
  const std::filesystem::path path = dir.path() / "Orbilux" / "state.json";
  auto running = make_state(services, path, dir.path() / "none", std::make_shared<RecordingSetter>());
  running->remember_image_id("start");
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0}, failed{0};
  std::thread writer([&] {
    InnerState inner;
    while (!stop.load()) {
      inner.next_change_epoch_secs = static_cast<std::uint64_t>(saves.load());
      (write_state_file(path, inner).ok() ? saves : failed).fetch_add(1);
    }
  });
  int starts = 0;
  // Enough starts to overlap many saves, however slow the disk is.
  for (; starts < 400 || (saves.load() + failed.load() < 100 && starts < 100000); ++starts) {
    AppStateParts parts;
    parts.state_path = path;
    parts.wallpaper_setter = std::make_shared<RecordingSetter>();
    auto started =
        load_state(services, std::move(parts), [](const std::filesystem::path&) { return std::nullopt; });
    // Every file it read was some writer's whole output.
    EXPECT_FALSE(std::filesystem::exists(rejected_state_path(path)));
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(failed.load(), 0) << "of " << saves.load() + failed.load() << " saves during " << starts
                              << " starts";
}

TEST(StartupPreviewConcurrency, EverySectionWaitsForThePreviewAndSeesIt) {
  TempDir dir;
  TestServices services(dir.path());
  auto state = make_state(services, dir.path() / "state.json", dir.path() / "current.jpg", nullptr);
  std::promise<std::optional<std::string>> preview;
  state->set_startup_preview(preview.get_future());

  // Snapshots, an operation that changes the state and raw sections from many
  // threads, all started before the preview is ready: none may see the state
  // without it.
  std::atomic<int> without{0};
  std::atomic<int> with{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        bool seen = false;
        switch ((t + i) % 3) {
          case 0:
            seen = state->snapshot().preview_data_url != nullptr;
            break;
          case 1:
            seen = state->toggle_paused().preview_data_url != nullptr;
            break;
          default:
            seen = with_inner_state(*state,
                                    [](const InnerState& inner) { return inner.current_preview != nullptr; });
        }
        (seen ? with : without).fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(with.load() + without.load(), 0) << "a section ran before the preview was ready";
  preview.set_value("data:image/jpeg;base64,UFJFVklFVw==");
  for (auto& t : threads) t.join();
  EXPECT_EQ(without.load(), 0);
  EXPECT_EQ(with.load(), THREADS * ROUNDS);
  const PreviewDataUrl adopted = state->snapshot().preview_data_url;
  ASSERT_TRUE(adopted);
  EXPECT_EQ(*adopted, "data:image/jpeg;base64,UFJFVklFVw==");
}

}  // namespace
}  // namespace orbilux
