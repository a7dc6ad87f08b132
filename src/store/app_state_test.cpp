/*
 * Tests AppState's snapshot and its user operations on a state built in a temporary folder with
 * test services, a recording wallpaper setter and, where a test passes one, a fake clock. Each
 * test seeds an InnerState, builds a Fixture from it, calls an operation, and then checks the
 * returned snapshot or its JSON, the state file read back, and the calls the setter recorded.
 */
#include "store/app_state.h"

#include <gtest/gtest.h>

#include "store/state_file.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

// Members start in declaration order: dir exists before services is built from its path, and
// setter exists before the constructor body hands it to the state's parts.
struct Fixture {
  TempDir dir;
  TestServices services;
  std::shared_ptr<RecordingSetter> setter = std::make_shared<RecordingSetter>();
  std::shared_ptr<AppState> state;

  explicit Fixture(InnerState inner = {}, Clock clock = Clock()) : services(dir.path(), std::move(clock)) {
    AppStateParts parts = test_state_parts(dir.path(), setter);
    state = std::make_shared<AppState>(services, std::move(parts), std::move(inner));
  }
  // The fixture starts without a state file, so its presence means some operation saved; tests
  // that check each step remove it first.
  bool saved() const { return std::filesystem::exists(state->state_path); }
  PersistedState file() const {
    auto p = deserialize_persisted_state(read_file(state->state_path));
    EXPECT_TRUE(p.ok());
    // A file that fails to parse has already failed the test, and a default PersistedState lets
    // the test go on.
    return p.ok() ? p.value() : PersistedState{};
  }
};

TEST(StateSnapshot, DefaultsTheSevenKeysAndTheRevision) {
  Fixture f;
  StateSnapshot s = f.state->snapshot();
  // Snapshots taken from the state are numbered above 0, which is left for hand-made ones.
  EXPECT_GT(s.revision, 0u);
  EXPECT_EQ(serialize_state_snapshot(s),
            R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},)"
            R"("currentImage":null,"currentLocalFile":null,"previewDataUrl":null,"isLoading":false,)"
            R"("errorMessage":null,"nextChangeEpochSecs":null,"revision":)" +
                std::to_string(s.revision) + "}");
  // A later snapshot gets a higher revision than the earlier one.
  EXPECT_LT(s.revision, f.state->snapshot().revision);
  // 104857600 is 100 × 1024 × 1024, the 100 MiB cap.
  EXPECT_EQ(f.state->max_download_bytes, 104857600u);
  // Taking snapshots alone never writes the state file.
  EXPECT_FALSE(f.saved());
}

TEST(StateSnapshot, FullSnapshotAndDisplayTextOfABadPath) {
  InnerState inner;
  inner.settings = {ChangeFrequency::Every5Minutes, DisplayScope::MainDisplay, true};
  HubbleImage img{"id1", "T", "C", std::nullopt, "https://i", std::nullopt, "https://d", 1920u, std::nullopt};
  inner.current_image = img;
  // The literal is split so that "b" is not read as a third hex digit of \xfe; the two bytes are
  // not valid UTF-8.
  inner.current_file_path = std::filesystem::path(
      "/c/a\xff\xfe"
      "b.jpg");
  inner.current_preview = std::make_shared<const std::string>("data:image/jpeg;base64,AAAA");
  inner.error_message = "boom \"x\"";
  inner.is_loading = true;
  inner.next_change_epoch_secs = 1700000000;
  inner.candidates.push_back(img);  // in memory only: not part of the snapshot
  Fixture f(inner);
  StateSnapshot s = f.state->snapshot();
  // Each bad byte shows as one U+FFFD replacement character (EF BF BD), so the two bytes become
  // two of them.
  EXPECT_EQ(s.current_local_file,
            "/c/a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b.jpg");
  // The image's absent fields serialize as null, and the quotes in the error message are escaped.
  EXPECT_EQ(
      serialize_state_snapshot(s),
      R"({"settings":{"frequency":"every5Minutes","displayScope":"mainDisplay","isPaused":true},)"
      R"("currentImage":{"id":"id1","title":"T","credit":"C","dateCaptured":null,"imageUrl":"https://i",)"
      R"("fallbackImageUrl":null,"detailsUrl":"https://d","width":1920,"height":null},)"
      "\"currentLocalFile\":\"/c/a\xEF\xBF\xBD\xEF\xBF\xBD"
      "b.jpg\","
      R"("previewDataUrl":"data:image/jpeg;base64,AAAA","isLoading":true,"errorMessage":"boom \"x\"",)"
      R"("nextChangeEpochSecs":1700000000,"revision":)" +
          std::to_string(s.revision) + "}");
}

// The preview is tens of KB: a snapshot taken under the lock shares the
// state's text instead of copying it. Equality still goes by the text.
TEST(StateSnapshot, SharesThePreviewAndComparesItByText) {
  InnerState inner;
  inner.current_preview = std::make_shared<const std::string>("data:image/jpeg;base64,AAAA");
  // The address of the text, to show that snapshots point at this very string rather than a copy
  // of it.
  const std::string* held = inner.current_preview.get();
  Fixture f(inner);
  const StateSnapshot first = f.state->snapshot();
  // A changing operation also returns a snapshot sharing the unchanged preview.
  const StateSnapshot second = f.state->toggle_paused();
  EXPECT_EQ(first.preview_data_url.get(), held);
  EXPECT_EQ(second.preview_data_url.get(), held);

  // Equality compares the preview's text, not its pointer, and a null preview differs from a
  // present one in either order.
  StateSnapshot copy = first;
  copy.preview_data_url = std::make_shared<const std::string>(*first.preview_data_url);
  EXPECT_EQ(copy, first);
  copy.preview_data_url = std::make_shared<const std::string>("data:image/jpeg;base64,BBBB");
  EXPECT_NE(copy, first);
  copy.preview_data_url = nullptr;
  EXPECT_NE(copy, first);
  EXPECT_NE(first, copy);
}

// The steps run in order on one state, so each depends on the settings left by the ones before it.
TEST(StateOperations, FrequencyAndPause) {
  FakeClock clock(1000);
  struct Step {
    const char* what;
    enum { Set, Toggle } op;
    ChangeFrequency frequency;
    AppSettings expect_settings;
    std::optional<std::uint64_t> expect_next;
    bool expect_saved;
  };
  using F = ChangeFrequency;
  const auto all = DisplayScope::AllDisplays;
  const Step steps[] = {
      {"pause hourly", Step::Toggle, {}, {F::Hourly, all, true}, std::nullopt, true},
      {"manual while paused keeps the pause",
       Step::Set,
       F::Manual,
       {F::Manual, all, true},
       std::nullopt,
       true},
      {"toggle under manual changes nothing", Step::Toggle, {}, {F::Manual, all, true}, std::nullopt, false},
      {"hourly clears the pause", Step::Set, F::Hourly, {F::Hourly, all, false}, 1000 + 3600, true},
      {"the same frequency again reschedules",
       Step::Set,
       F::Hourly,
       {F::Hourly, all, false},
       1000 + 3600,
       true},
      {"pause", Step::Toggle, {}, {F::Hourly, all, true}, std::nullopt, true},
      {"resume counts from now", Step::Toggle, {}, {F::Hourly, all, false}, 1000 + 3600, true},
      {"daily", Step::Set, F::Daily, {F::Daily, all, false}, 1000 + 86400, true},
      {"every 5 minutes", Step::Set, F::Every5Minutes, {F::Every5Minutes, all, false}, 1000 + 300, true},
      {"every 15 minutes", Step::Set, F::Every15Minutes, {F::Every15Minutes, all, false}, 1000 + 900, true},
  };
  Fixture f({}, clock.clock());
  std::int64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clock.set(now);
    // Removing the file makes saved() show whether this step wrote it; only the toggle under
    // manual does not.
    std::filesystem::remove(f.state->state_path);
    StateSnapshot s =
        step.op == Step::Set ? f.state->set_frequency(step.frequency) : f.state->toggle_paused();
    std::optional<std::uint64_t> next = step.expect_next;
    if (next) *next = *next - 1000 + static_cast<std::uint64_t>(now);
    EXPECT_EQ(s.settings, step.expect_settings);
    EXPECT_EQ(s.next_change_epoch_secs, next);
    // The returned snapshot matches a fresh one: the operation returns the state it stored
    // (revision is left out of the comparison).
    EXPECT_EQ(s, f.state->snapshot());
    // ASSERT stops the step before file() reads a missing file.
    ASSERT_EQ(f.saved(), step.expect_saved);
    if (step.expect_saved) {
      EXPECT_EQ(f.file().settings, step.expect_settings);
      EXPECT_EQ(f.file().next_change_epoch_secs, next);
    }
    now += 1000;
  }
}

// A clock at −100000 seconds schedules from 0, so every 15 minutes gives 0 + 900 = 900.
TEST(StateOperations, ClockBefore1970SchedulesFromTheEpoch) {
  FakeClock clock(-100000);
  Fixture f({}, clock.clock());
  EXPECT_EQ(f.state->set_frequency(ChangeFrequency::Every15Minutes).next_change_epoch_secs, 900u);
}

TEST(StateOperations, DisplayScope) {
  TempDir files;
  const std::filesystem::path present = files.path() / "current.jpg";
  write_file(present, "jpeg");
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> current;
    std::optional<WallpaperError> setter_error;
    std::size_t expect_calls;
    std::optional<std::string> expect_error;
  };
  const Case cases[] = {
      // Nothing is applied, so the error that stands stays.
      {"no current file: no call, the error stays", std::nullopt, std::nullopt, 0, "earlier failure"},
      {"current file deleted: no call, the error stays", files.path() / "gone.jpg", std::nullopt, 0,
       "earlier failure"},
      {"the folder of the file counts as existing", files.path(), std::nullopt, 1, std::nullopt},
      {"success", present, std::nullopt, 1, std::nullopt},
      {"setting failed", present,
       WallpaperError{WallpaperError::Kind::Failed, "Access is denied. (0x80070005)"}, 1,
       "Failed to set desktop wallpaper: Access is denied. (0x80070005)"},
      {"not found", present, WallpaperError{WallpaperError::Kind::NotFound, present.string()}, 1,
       "Wallpaper file could not be found at " + present.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InnerState inner;
    inner.current_file_path = c.current;
    inner.error_message = "earlier failure";
    Fixture f(inner);
    // A null error makes the recording setter succeed.
    f.setter->fail_with(c.setter_error);
    StateSnapshot s = f.state->set_display_scope(DisplayScope::MainDisplay);
    EXPECT_EQ(s.settings.display_scope, DisplayScope::MainDisplay);
    // A call that succeeds clears the earlier error; a failing one replaces it with text built
    // from the setter's error kind.
    EXPECT_EQ(s.error_message, c.expect_error);
    // The scope is saved in every case, even when no call is made or the setter fails.
    EXPECT_EQ(f.file().settings.display_scope, DisplayScope::MainDisplay);
    auto calls = f.setter->calls();
    ASSERT_EQ(calls.size(), c.expect_calls);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].file, *c.current);
      EXPECT_EQ(calls[0].scope, DisplayScope::MainDisplay);
    }
    // The error message is never stored.
    EXPECT_EQ(read_file(f.state->state_path).find("earlier"), std::string::npos);
  }
}

// 250 seeded ids plus id3 shrink to the newest 200: id3 goes last, and the oldest up through id50
// are dropped, so id51 comes first.
TEST(StateOperations, RememberImageIdIsBoundedAndSaved) {
  InnerState inner;
  for (int i = 0; i < 250; ++i) inner.recent_image_ids.push_back("id" + std::to_string(i));
  Fixture f(inner);
  f.state->remember_image_id("id3");
  PersistedState p = f.file();
  ASSERT_EQ(p.recent_image_ids.size(), 200u);
  EXPECT_EQ(p.recent_image_ids.front(), "id51");
  EXPECT_EQ(p.recent_image_ids.back(), "id3");
  // The bound holds in memory too, not only in the saved file.
  with_inner_state(*f.state, [](InnerState& in) { EXPECT_EQ(in.recent_image_ids.size(), 200u); });
}

}  // namespace
}  // namespace orbilux
