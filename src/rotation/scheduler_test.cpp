// The scheduler's due rule, case by case, on a state built in memory.
#include "rotation/scheduler.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sample_image.h"
#include "store/state_file.h"
#include "store/test_support.h"
#include "util/path_text.h"

namespace orbilux {
namespace {

constexpr std::int64_t NOW = 1'800'000'000;

TEST(SchedulerDueRule, Table) {
  TempDir dir;
  FakeClock clock(NOW);
  TestServices services(dir.path(), clock.clock());
  const HubbleImage img = testing::sample_image("cur");
  enum Current { None, ImageOnly, ImageAndFile };
  struct Case {
    const char* name;
    bool loading, paused;
    ChangeFrequency frequency;
    Current current;
    std::optional<std::uint64_t> next;
    bool due;
  };
  const std::uint64_t now = NOW;
  const std::vector<Case> cases = {
      {"fresh start", false, false, ChangeFrequency::Hourly, None, std::nullopt, true},
      {"loading", true, false, ChangeFrequency::Hourly, None, std::nullopt, false},
      {"paused", false, true, ChangeFrequency::Hourly, None, std::nullopt, false},
      {"paused, no wallpaper, change passed", false, true, ChangeFrequency::Hourly, None, now - 100, false},
      {"manual", false, false, ChangeFrequency::Manual, None, now - 100, false},
      {"manual, no wallpaper, nothing scheduled", false, false, ChangeFrequency::Manual, None, std::nullopt,
       false},
      {"change now", false, false, ChangeFrequency::Hourly, ImageAndFile, now, true},
      {"change passed", false, false, ChangeFrequency::Hourly, ImageAndFile, now - 1, true},
      {"change ahead", false, false, ChangeFrequency::Hourly, ImageAndFile, now + 1, false},
      {"nothing scheduled", false, false, ChangeFrequency::Hourly, ImageAndFile, std::nullopt, false},
      // Without a wallpaper a retry time set by a failed rotation is waited for.
      {"no wallpaper, retry ahead", false, false, ChangeFrequency::Hourly, None, now + 1, false},
      {"no wallpaper, retry now", false, false, ChangeFrequency::Hourly, None, now, true},
      {"no wallpaper, retry passed", false, false, ChangeFrequency::Every5Minutes, None, now - 1, true},
      {"image without its file, retry ahead", false, false, ChangeFrequency::Hourly, ImageOnly, now + 300,
       false},
      // ...but never longer than a retry: a daily schedule chosen before the
      // first picture came does not leave the desktop without one for a day.
      {"no wallpaper, schedule a day ahead", false, false, ChangeFrequency::Daily, None, now + 86400, true},
      {"no wallpaper, schedule just past a retry", false, false, ChangeFrequency::Hourly, None, now + 301,
       true},
      {"wallpaper, schedule a day ahead", false, false, ChangeFrequency::Daily, ImageAndFile, now + 86400,
       false},
      {"image without its file, nothing scheduled", false, false, ChangeFrequency::Daily, ImageOnly,
       std::nullopt, true},
  };
  for (const auto& k : cases) {
    InnerState inner;
    inner.is_loading = k.loading;
    inner.settings.is_paused = k.paused;
    inner.settings.frequency = k.frequency;
    if (k.current != None) inner.current_image = img;
    if (k.current == ImageAndFile) inner.current_file_path = dir.path() / "cur.jpg";
    inner.next_change_epoch_secs = k.next;
    AppState state(services, test_state_parts(dir.path(), nullptr), std::move(inner));
    EXPECT_EQ(is_rotation_due(state), k.due) << k.name;
  }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A save that fails (the state's folder cannot be made: a file stands where
// it belongs) keeps the change in memory and says so once on standard error
// for the whole run of failures, retries included; the scheduler's next pass
// writes it once the folder can be made, with no further change.
TEST(SchedulerPass, WritesAChangeWhoseSaveFailedOnceTheFolderCanBeWritten) {
  TempDir dir;
  FakeClock clock(NOW);
  TestServices services(dir.path(), clock.clock());
  AppState state(services, test_state_parts(dir.path(), nullptr), InnerState{});
  const std::filesystem::path folder = state.state_path.parent_path();
  write_file(folder, "in the way");
  const std::string failure = "Orbilux could not save its state to " + path_display_text(state.state_path);

  ::testing::internal::CaptureStderr();
  // Manual: no rotation is due, so a pass only saves.
  EXPECT_EQ(state.set_frequency(ChangeFrequency::Manual).settings.frequency, ChangeFrequency::Manual);
  state.set_display_scope(DisplayScope::MainDisplay);
  scheduler_pass(state, nullptr);
  scheduler_pass(state, nullptr);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(said, failure), 1u) << said;
  EXPECT_NE(said.find("cannot create temporary file"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::is_directory(folder));

  std::filesystem::remove(folder);
  ::testing::internal::CaptureStderr();
  scheduler_pass(state, nullptr);
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "");
  auto saved = deserialize_persisted_state(read_file(state.state_path));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().settings.frequency, ChangeFrequency::Manual);
  EXPECT_EQ(saved.value().settings.display_scope, DisplayScope::MainDisplay);

  // A later failure begins a new run: said again, once.
  std::filesystem::remove_all(folder);
  write_file(folder, "in the way again");
  ::testing::internal::CaptureStderr();
  state.set_display_scope(DisplayScope::AllDisplays);
  scheduler_pass(state, nullptr);
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(said, failure), 1u) << said;
  std::filesystem::remove(folder);
  state.save_pending_state();
  saved = deserialize_persisted_state(read_file(state.state_path));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().settings.display_scope, DisplayScope::AllDisplays);
}

}  // namespace
}  // namespace orbilux
