/*
 * Tests start-up loading of the state file in a temporary folder. It covers the defaults when
 * nothing usable is there, byte-identical round trips, and dropping a current wallpaper whose file
 * is gone. It also covers keeping rejected or oversized files beside the path, clearing stale
 * temporary files, trimming overlong histories on the next save, and where the default path lies.
 * Each test loads through a Loaded fixture, then inspects the state under its lock through
 * with_inner_state or reads the files back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

#include "platform/folders.h"
#include "sample_image.h"
#include "store/state_file.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

// Stands in for the cache's preview builder: a preview for files that start
// with "JPEG", none for others.
std::optional<std::string> fake_preview(const std::filesystem::path& file) {
  // rfind from position 0 can match only at the start, so this is a prefix test: files not
  // beginning with JPEG get no preview.
  if (read_file(file).rfind("JPEG", 0) != 0) return std::nullopt;
  return "data:image/jpeg;base64,RkFLRQ==";
}

// Members are initialized in declaration order, so dir must come before services and state_path,
// which are built from its path.
struct Loaded {
  TempDir dir;
  TestServices services{dir.path()};
  std::filesystem::path state_path = dir.path() / "Orbilux" / "state.json";

  std::shared_ptr<AppState> load() {
    AppStateParts parts;
    parts.state_path = state_path;
    parts.cache_folder = dir.path() / "Wallpapers";
    parts.wallpaper_setter = std::make_shared<RecordingSetter>();
    // Each call builds a new AppState from whatever the file holds now, so a test can save, change
    // the file and load again.
    return load_state(services, std::move(parts), &fake_preview);
  }
  void save(const InnerState& inner) { ASSERT_TRUE(write_state_file(state_path, inner).ok()); }
};

InnerState stored_state(const std::filesystem::path& current) {
  InnerState inner;
  inner.settings = {ChangeFrequency::Every15Minutes, DisplayScope::MainDisplay, true};
  inner.current_image = testing::sample_image("heic1509a");
  inner.current_file_path = current;
  inner.current_content_hash = std::string(64, '0');
  inner.next_change_epoch_secs = 12;  // in the past: kept as it is
  // 25 is the top of the 1..25 page range, so falling back to the default of 1 would show up.
  inner.next_page_number = 25;
  inner.recent_image_ids = {"a", "b", "a"};
  inner.recent_content_hashes = {std::string(64, '0')};
  return inner;
}

TEST(LoadState, NoFileGivesTheDefaultsAndWritesNothing) {
  Loaded t;
  auto state = t.load();
  // The revision is taken from the snapshot itself because the test does not fix its value.
  const StateSnapshot snapshot = state->snapshot();
  EXPECT_EQ(serialize_state_snapshot(snapshot),
            R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},)"
            R"("currentImage":null,"currentLocalFile":null,"previewDataUrl":null,"isLoading":false,)"
            R"("errorMessage":null,"nextChangeEpochSecs":null,"revision":)" +
                std::to_string(snapshot.revision) + "}");
  with_inner_state(*state, [](InnerState& inner) { EXPECT_EQ(inner.next_page_number, 1u); });
  // No save happened: even the Orbilux folder was not created.
  EXPECT_FALSE(std::filesystem::exists(t.state_path.parent_path()));
  EXPECT_EQ(state->max_download_bytes, 104857600u);
}

TEST(LoadState, SaveThenLoadGivesTheSameStateAndTheSameBytes) {
  Loaded t;
  const std::filesystem::path current = t.dir.path() / "Wallpapers" / "heic1509a-0a1b2c3d.jpg";
  std::filesystem::create_directories(current.parent_path());
  write_file(current, "JPEG bytes");
  const InnerState stored = stored_state(current);
  t.save(stored);
  const std::string written = read_file(t.state_path);

  auto state = t.load();
  with_inner_state(*state, [&](InnerState& inner) {
    // Compared as PersistedState, so only the kept fields count here; the in-memory ones are
    // checked one by one below.
    EXPECT_EQ(persisted_state_of(inner), persisted_state_of(stored));
    ASSERT_TRUE(inner.current_preview);
    EXPECT_EQ(*inner.current_preview, "data:image/jpeg;base64,RkFLRQ==");
    EXPECT_TRUE(inner.candidates.empty());
    EXPECT_FALSE(inner.error_message || inner.is_loading || inner.unproductive_page_streak);
    // Saving the loaded state, with the lock held, must rewrite exactly the bytes first written,
    // so a round trip changes nothing.
    save_state(*state, inner);
  });
  EXPECT_EQ(read_file(t.state_path), written);
}

TEST(LoadState, CurrentWallpaperIsKeptOnlyWhileItsFileExists) {
  Loaded t;
  const std::filesystem::path not_an_image = t.dir.path() / "text.jpg";
  write_file(not_an_image, "not an image");
  struct Case {
    const char* what;
    std::filesystem::path current;
    bool kept;
  };
  const Case cases[] = {
      {"deleted file: image, path and hash dropped", t.dir.path() / "gone.jpg", false},
      {"a file that is no image: kept without a preview", not_an_image, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InnerState stored = stored_state(c.current);
    t.save(stored);
    auto state = t.load();
    StateSnapshot s = state->snapshot();
    EXPECT_EQ(s.current_image.has_value(), c.kept);
    EXPECT_EQ(s.current_local_file.has_value(), c.kept);
    // Neither case has a preview: one file is gone, and the other does not start with JPEG for the
    // fake builder.
    EXPECT_FALSE(s.preview_data_url);
    with_inner_state(*state, [&](InnerState& inner) {
      EXPECT_EQ(inner.current_content_hash.has_value(), c.kept);
      // Everything else stays as it was read.
      EXPECT_EQ(inner.settings, stored.settings);
      EXPECT_EQ(inner.next_change_epoch_secs, 12u);
      EXPECT_EQ(inner.next_page_number, 25u);
      EXPECT_EQ(inner.recent_image_ids, stored.recent_image_ids);
      EXPECT_EQ(inner.recent_content_hashes, stored.recent_content_hashes);
    });
  }
}

TEST(LoadState, RejectedOrUnreadableFileGivesTheDefaultsAndStaysUntilTheNextSave) {
  Loaded t;
  std::filesystem::create_directories(t.state_path.parent_path());
  InnerState stored = stored_state(t.dir.path() / "none.jpg");
  std::string text = serialize_persisted_state(persisted_state_of(stored)).value();
  // Four texts the reader rejects: a trailing comma, extra bytes before the opening brace, only
  // the first half, and a raw byte in place of a value.
  const std::string bad_texts[] = {text + ",", "\xEF\xBB\xBF" + text, text.substr(0, text.size() / 2),
                                   "{\"settings\": \xff}"};
  for (const std::string& bad : bad_texts) {
    write_file(t.state_path, bad);
    auto state = t.load();
    EXPECT_EQ(state->snapshot(), StateSnapshot{});
    // Loading leaves the bad file untouched; only a save replaces it.
    EXPECT_EQ(read_file(t.state_path), bad);
    // set_frequency saves, so the file now holds the defaults with the new frequency and empty
    // histories.
    state->set_frequency(ChangeFrequency::Daily);
    auto replaced = deserialize_persisted_state(read_file(t.state_path));
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(replaced.value().settings.frequency, ChangeFrequency::Daily);
    EXPECT_TRUE(replaced.value().recent_image_ids.empty());
  }
  // A folder where the file should be cannot be read.
  std::filesystem::remove(t.state_path);
  std::filesystem::create_directories(t.state_path);
  EXPECT_EQ(t.load()->snapshot(), StateSnapshot{});
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// The first save overwrites a rejected file: its bytes stay recoverable beside
// it, one copy, the latest rejection's.
TEST(LoadState, RejectedFileIsKeptBesideIt) {
  Loaded t;
  std::filesystem::create_directories(t.state_path.parent_path());
  const std::filesystem::path kept = t.dir.path() / "Orbilux" / "state.json.rejected";
  EXPECT_EQ(rejected_state_path(t.state_path), kept);
  InnerState hand_edited = stored_state(t.dir.path() / "none.jpg");
  const std::string good = serialize_persisted_state(persisted_state_of(hand_edited)).value();
  const std::string first = good + ",";
  // A different bad prefix, so the second rejection's bytes differ from the first's and the copy
  // must change.
  const std::string second = "ï»¿" + good;

  write_file(t.state_path, first);
  // Loading already wrote the copy; this save then replaces the state file with a good one.
  t.load()->set_frequency(ChangeFrequency::Daily);
  EXPECT_EQ(read_file(kept), first);
  ASSERT_TRUE(deserialize_persisted_state(read_file(t.state_path)).ok());

  // Loading the saved, good file leaves the copy alone.
  t.load()->remember_image_id("x");
  EXPECT_EQ(read_file(kept), first);

  write_file(t.state_path, second);
  auto state = t.load();
  // The copy is replaced at load time, before any save.
  EXPECT_EQ(read_file(kept), second);
  EXPECT_EQ(read_file(t.state_path), second);  // untouched until the first save
  state->toggle_paused();
  EXPECT_EQ(read_file(kept), second);
  // Only these two remain, so the saves left no temporary file behind.
  EXPECT_EQ(names_in(kept.parent_path()), (std::set<std::string>{"state.json", "state.json.rejected"}));
}

TEST(LoadState, GoodOrMissingFileLeavesNothingBesideIt) {
  Loaded t;
  // The first load finds no file and its save creates one; the second load reads it without
  // rejecting it.
  t.load()->set_frequency(ChangeFrequency::Daily);  // no file yet, then the first save
  auto state = t.load();
  EXPECT_EQ(state->snapshot().settings.frequency, ChangeFrequency::Daily);
  state->toggle_paused();
  EXPECT_EQ(names_in(t.state_path.parent_path()), std::set<std::string>{"state.json"});
}

// Only a regular file within the size cap is read; anything else at the path
// means the defaults at once, and is not copied. A regular file above the cap
// is moved aside whole (it may be huge), so that the first save keeps it.
TEST(LoadState, OnlyARegularFileWithinTheCapIsRead) {
  // A path the test expects not to exist, so the current wallpaper is dropped at load.
  const InnerState stored = stored_state("/none.jpg");
  const std::string good = serialize_persisted_state(persisted_state_of(stored)).value();
  // As read: the current wallpaper's file is not there.
  PersistedState read_back = persisted_state_of(stored);
  read_back.current_image.reset();
  read_back.current_file_path.reset();
  read_back.current_content_hash.reset();
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool read;
    bool moved_aside;
  };
  // The FIFO, the link to /dev/zero and the folder are not read as state: they stay where they
  // are, are not copied, and give the defaults.
  const Case cases[] = {
      {"a state padded to the cap",
       [&](const std::filesystem::path& p) {
         // Exactly MAX_STATE_FILE_BYTES long; trailing spaces are still valid JSON, so a file of
         // exactly the cap is read.
         write_file(p, good + std::string(MAX_STATE_FILE_BYTES - good.size(), ' '));
       },
       true, false},
      {"a state padded past the cap",
       [&](const std::filesystem::path& p) {
         // One byte over the cap: not read, and moved aside.
         write_file(p, good + std::string(MAX_STATE_FILE_BYTES - good.size() + 1, ' '));
       },
       false, true},
      {"a 400 MB file",
       [](const std::filesystem::path& p) {
         write_file(p, "");
         // 400u << 20 is 419,430,400 bytes, far over the cap, made by resizing rather than by
         // writing data.
         std::filesystem::resize_file(p, 400u << 20);
       },
       false, true},
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
       false},
      {"a link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, false, false},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded t;
    std::filesystem::create_directories(t.state_path.parent_path());
    c.make(t.state_path);
    // Loaded on another thread so that a load blocked opening the FIFO fails the test instead of
    // hanging it.
    auto loading = std::async(std::launch::async, [&t] { return t.load(); });
    if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // A hang guard: a writer lets a reader stuck in the FIFO's open go.
      const int writer = ::open(t.state_path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the load waited on the file";
    }
    auto state = loading.get();
    with_inner_state(*state, [&](InnerState& inner) {
      // Read cases give the stored state without the dropped current wallpaper; all others give
      // the defaults.
      EXPECT_EQ(persisted_state_of(inner), c.read ? read_back : PersistedState{});
    });
    const std::filesystem::path aside = rejected_state_path(t.state_path);
    EXPECT_EQ(std::filesystem::exists(aside), c.moved_aside);
    if (c.moved_aside) {
      // The moved file is the whole oversized one, not a truncated copy.
      EXPECT_GT(std::filesystem::file_size(aside), MAX_STATE_FILE_BYTES);
      // symlink_status, so that a link left at the path would still count as present.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.state_path)));
    } else {
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(t.state_path)));
    }
  }
}

// A process killed in the middle of a save leaves its temporary file; the next
// start clears away those that no live process can still be writing.
TEST(LoadState, StaleTemporaryFilesOfKilledSavesAreRemoved) {
  Loaded t;
  const std::filesystem::path folder = t.state_path.parent_path();
  std::filesystem::create_directories(folder);
  const auto now = std::filesystem::file_time_type::clock::now();
  // A leftover goes only when its name is a temporary name of the state file or of its copy and it
  // is old; a fresh one may belong to a running save.
  const std::pair<const char*, bool> files[] = {
      {"state.json.tmp-4000-0", true},
      {"state.json.rejected.tmp-4000-1", true},
      {"state.json.tmp-4001-0", false},  // just created: a second instance's save under way
      {"notes.txt", false},
  };
  for (const auto& [name, stale] : files) {
    write_file(folder / name, "{\"settings\":");
    std::filesystem::last_write_time(folder / name, stale ? now - std::chrono::hours(2) : now);
  }
  // notes.txt is made old too, so its surviving shows that age alone does not get a file removed.
  std::filesystem::last_write_time(folder / "notes.txt", now - std::chrono::hours(2));

  t.load();
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"state.json.tmp-4001-0", "notes.txt"}));
}

TEST(LoadState, OverlongHistoryIsCutAtTheNextAddition) {
  Loaded t;
  InnerState stored;
  // 250 ids, id0 through id249, over the limit of 200; the file keeps them as written.
  for (int i = 0; i < 250; ++i) stored.recent_image_ids.push_back("id" + std::to_string(i));
  t.save(stored);
  auto state = t.load();
  // Loading does not trim; the list stays at 250 until something is added.
  with_inner_state(*state, [](InnerState& inner) { EXPECT_EQ(inner.recent_image_ids.size(), 250u); });
  state->remember_image_id("new");
  auto file = deserialize_persisted_state(read_file(t.state_path));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file.value().recent_image_ids.size(), 200u);
  // After the addition there are 251 entries against a limit of 200, so the 51 oldest (id0 to
  // id50) go and id51 is first.
  EXPECT_EQ(file.value().recent_image_ids.front(), "id51");
  EXPECT_EQ(file.value().recent_image_ids.back(), "new");
}

TEST(LoadState, DefaultStatePathFollowsTheRoamingFolder) {
  TempDir dir;
  const char* old_config = getenv("XDG_CONFIG_HOME");
  const char* old_home = getenv("HOME");
  // Copied before setenv, which may invalidate the strings getenv returned.
  std::string saved_config = old_config ? old_config : "", saved_home = old_home ? old_home : "";
  // XDG_CONFIG_HOME takes precedence, and the path is Orbilux/state.json beneath it.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(default_state_path().value(), dir.path() / "Orbilux" / "state.json");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // Not the shared temporary folder: the password database knows the home.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(default_state_path().value(), std::filesystem::path(user->pw_dir) / ".config/Orbilux/state.json");
  if (old_config) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace orbilux
