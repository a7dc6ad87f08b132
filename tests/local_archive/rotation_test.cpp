// Whole rotations against the local archive through the real HTTPS client,
// the real intake and a recording setter: the attempts, the history reset,
// fallbacks, duplicates, setter failures, the retry rule and the scheduler.
#include "rotation/rotation.h"

#include "platform/task_pool.h"
#include "rotation/refill.h"
#include "rotation/scheduler.h"
#include "rotation_fixture.h"
#include "sample_image.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::details_path;
using testing::image_path;
using testing::image_url;
using testing::listing_path;
using testing::NOW;
using testing::RotationTest;

// The first id on the listing page wins. The test then checks that the snapshot, the single setter
// call, the inner state and the saved state file all describe the same picture, and that no
// download is left in the temporary folder.
TEST_F(RotationTest, RotatesToTheBestCandidateAndRecordsIt) {
  serve_listing(1, {"heic1001a", "heic1002a"});
  serve_image("heic1001a", 1);
  serve_image("heic1002a", 2);
  AppState& s = make_state();
  // One manual call runs the whole path: it reads the listing, fetches the details page, downloads
  // the image, stores it in the cache and hands it to the setter.
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);

  ASSERT_FALSE(snap.error_message) << *snap.error_message;
  ASSERT_TRUE(snap.current_image);
  // Only heic1001a is taken; heic1002a stays in the candidate queue.
  EXPECT_EQ(snap.current_image->id, "heic1001a");
  // The downloaded file's size, not the listing's 6000 × 3375.
  EXPECT_EQ(snap.current_image->width, 1920u);
  EXPECT_EQ(snap.current_image->height, 1080u);
  EXPECT_FALSE(snap.is_loading);
  // With default settings the next change is expected one hour after the fixed clock: NOW + 3600.
  EXPECT_EQ(snap.next_change_epoch_secs, std::optional<std::uint64_t>(NOW + 3600));
  ASSERT_TRUE(snap.preview_data_url);
  // rfind with position 0 is a prefix test, so the preview must be a JPEG data URL.
  EXPECT_EQ(snap.preview_data_url->rfind("data:image/jpeg;base64,", 0), 0u);

  auto calls = setter_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].scope, DisplayScope::AllDisplays);
  // The setter gets the copy in the cache folder, and its bytes are exactly the picture served for
  // seed 1.
  EXPECT_EQ(calls[0].file.parent_path(), cache_);
  EXPECT_EQ(read_file(calls[0].file), jpeg(1));
  with_inner_state(s, [&](InnerState& in) {
    EXPECT_EQ(in.current_file_path, calls[0].file);
    EXPECT_EQ(in.recent_image_ids.back(), "heic1001a");
    ASSERT_TRUE(in.current_content_hash);
    // The shown picture's content hash is also the newest entry of the recent hashes, so a later
    // identical download can be recognised.
    EXPECT_EQ(in.recent_content_hashes.back(), *in.current_content_hash);
    ASSERT_EQ(in.candidates.size(), 1u);  // the second stays queued
  });
  // state_file reads config/state.json under the test folder, the path make_state gave the state.
  auto file = state_file();
  EXPECT_EQ(file["currentImage"]["id"], "heic1001a");
  EXPECT_EQ(file["nextChangeEpochSecs"], NOW + 3600);
  EXPECT_TRUE(temp_downloads().empty());
}

// A state already marked as loading makes a second rotation return at once. It makes no archive
// request, no setter call and no save, so the state file is never created and reads as null.
TEST_F(RotationTest, SecondCallWhileOneRunsChangesNothing) {
  InnerState inner;
  inner.is_loading = true;
  AppState& s = make_state(std::move(inner));
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  EXPECT_TRUE(snap.is_loading);
  EXPECT_TRUE(archive_->requests().empty());
  EXPECT_TRUE(setter_->calls().empty());
  EXPECT_EQ(state_file(), nullptr);
}

// Eight candidates whose details pages all carry the "(composite)" title. The test expects the
// call to stop after six rejections and to return the last rejection's text.
TEST_F(RotationTest, SixRejectedDetailsPagesEndTheCall) {
  std::vector<std::string> ids;
  // Ids heic2001a to heic2008a.
  for (int i = 1; i <= 8; ++i) ids.push_back("heic200" + std::to_string(i) + "a");
  serve_listing(1, ids);
  for (const auto& id : ids) {
    archive_->set(details_path(id),
                  ArchiveResponse::ok(testing::details_page(id, {"large"}, "Observation (composite)")));
  }
  AppState& s = make_state();
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  EXPECT_EQ(snap.error_message, std::optional<std::string>("Skipped image: not a single Hubble observation"));
  EXPECT_EQ(details_requests(), 6u);
  EXPECT_TRUE(setter_->calls().empty());
  // Each of the six rejected ids was written to the state file when it was remembered, so a crash
  // mid-call still keeps them.
  EXPECT_EQ(state_file()["recentImageIds"].size(), 6u);  // each saved as it was remembered
  // Eight queued minus six tried leaves two.
  with_inner_state(s, [](InnerState& in) { EXPECT_EQ(in.candidates.size(), 2u); });
}

// The "large" address returns 404. The details page also offers "wallpaper5", which serves seed
// 3's picture, and that is the one the setter gets.
TEST_F(RotationTest, FallbackAddressServesWhenTheImageFails) {
  serve_listing(1, {"heic3001a"});
  archive_->set(details_path("heic3001a"),
                ArchiveResponse::ok(testing::details_page("heic3001a", {"large", "wallpaper5"})));
  archive_->set(image_path("large", "heic3001a"), ArchiveResponse::with_status(404));
  archive_->set(image_path("wallpaper5", "heic3001a"), ArchiveResponse::ok(jpeg(3), "image/jpeg"));
  AppState& s = make_state();
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  EXPECT_FALSE(snap.error_message);
  ASSERT_EQ(setter_->calls().size(), 1u);
  EXPECT_EQ(read_file(setter_->calls()[0].file), jpeg(3));
  EXPECT_TRUE(temp_downloads().empty());
}

TEST_F(RotationTest, FallbackEqualToTheImageAddressIsNotTriedTwice) {
  archive_->set(image_path("large", "x"), ArchiveResponse::with_status(404));
  AppState& s = make_state();
  HubbleImage img;
  img.id = "x";
  img.image_url = image_url("large", "x");
  img.fallback_image_url = img.image_url;
  // download_with_fallback is called directly with a hand-built image, without a listing or
  // details page.
  auto r = download_with_fallback(s, img);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "ESA/Hubble archive returned HTTP 404");
  // Because the fallback address equals the image address, the failing address is requested only
  // once.
  EXPECT_EQ(archive_->request_count(image_path("large", "x")), 1u);
}

// Three candidates fail in different ways. heic4001a's picture is too small and has no fallback,
// heic4002a's body is cut short, and heic4003a succeeds. All three ids end up in the history in
// the order they were tried.
TEST_F(RotationTest, DownloadFailuresAreRememberedAndTheNextCandidateTried) {
  serve_listing(1, {"heic4001a", "heic4002a", "heic4003a"});
  serve_image("heic4001a", 1);
  serve_image("heic4002a", 2);
  serve_image("heic4003a", 3);
  // Too small for a wallpaper; the fallback (wallpaper5) is missing.
  archive_->set(image_path("large", "heic4001a"),
                ArchiveResponse::ok(testing::make_test_jpeg(1280, 720, 9), "image/jpeg"));
  ArchiveResponse cut = ArchiveResponse::ok(jpeg(2), "image/jpeg");
  // The archive stops sending after 1000 bytes, so the download fails partway.
  cut.cut_after = 1000;
  archive_->set(image_path("large", "heic4002a"), cut);
  AppState& s = make_state();
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  ASSERT_TRUE(snap.current_image);
  EXPECT_EQ(snap.current_image->id, "heic4003a");
  with_inner_state(s, [](InnerState& in) {
    EXPECT_EQ(in.recent_image_ids, (std::vector<std::string>{"heic4001a", "heic4002a", "heic4003a"}));
  });
  EXPECT_EQ(cache_files(), 1u);  // the small image left no cache file
  EXPECT_TRUE(temp_downloads().empty());
}

// A folder of this machine that cannot be written fails every picture alike:
// the call ends after the first download with that folder's own error, tries
// neither the fallback address nor another candidate, and does not hold the
// failure against the picture's id; the retry rule still holds.
TEST_F(RotationTest, LocalWriteFailureEndsTheCallAfterOneDownload) {
  // Every candidate has both its "large" and "wallpaper5" addresses served, so only the local
  // folder can make the call fail.
  const std::vector<std::string> ids = {"heic8001a", "heic8002a", "heic8003a"};
  serve_listing(1, ids);
  for (const auto& id : ids) {
    archive_->set(details_path(id), ArchiveResponse::ok(testing::details_page(id, {"large", "wallpaper5"})));
    archive_->set(image_path("large", id), ArchiveResponse::ok(jpeg(8), "image/jpeg"));
    archive_->set(image_path("wallpaper5", id), ArchiveResponse::ok(jpeg(9), "image/jpeg"));
  }
  // Each case breaks one local folder: either the cache path or the temporary folder used for
  // downloads.
  struct Case {
    const char* name;
    bool cache_is_a_file;     // the cache folder cannot be made
    const char* temp_folder;  // nullptr: the test's own
    const char* error_start;
  };
  const Case cases[] = {
      {"cache folder", true, nullptr, "Cache file I/O error: "},
      // No file can be made in /proc, not even by root.
      {"temporary folder", false, "/proc", "Temporary file I/O error: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    archive_->clear_requests();
    // The cache is rebuilt for each case. When cache_is_a_file is set, a plain file takes the
    // cache folder's path, so the folder cannot be made.
    std::filesystem::remove_all(cache_);
    if (k.cache_is_a_file) write_file(cache_, "not a folder");
    // A copy of the test's services with only the temporary folder swapped, so the other cases
    // keep the original.
    Services services = *services_;
    if (k.temp_folder) services.temp_folder = k.temp_folder;
    AppState& s = make_state({}, services);
    // A scheduled trigger, so the failure sets the five-minute retry: NOW + 300.
    StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Scheduled);

    ASSERT_TRUE(snap.error_message);
    EXPECT_EQ(snap.error_message->rfind(k.error_start, 0), 0u) << *snap.error_message;
    std::size_t images = 0;
    for (const auto& r : archive_->requests()) {
      // Requests under /archives/images/ are the image downloads. Exactly one is expected: the
      // first candidate's "large" image, with no fallback and no second candidate.
      if (r.rfind("/archives/images/", 0) == 0) ++images;
    }
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(archive_->request_count(image_path("large", "heic8001a")), 1u);
    EXPECT_TRUE(setter_->calls().empty());
    auto file = state_file();
    EXPECT_EQ(file["nextChangeEpochSecs"], NOW + 300);
    // The failure is not held against heic8001a, so the id history stays an empty array.
    EXPECT_EQ(file["recentImageIds"], nlohmann::json::array());
    // Three candidates minus the one taken leaves two.
    with_inner_state(s, [](InnerState& in) { EXPECT_EQ(in.candidates.size(), 2u); });
    EXPECT_TRUE(temp_downloads().empty());
  }
}

TEST_F(RotationTest, RecentContentHashIsSkipped) {
  serve_listing(1, {"heic5001a", "heic5002a"});
  serve_image("heic5001a", 1);
  serve_image("heic5002a", 2);
  // First a rotation to learn the hash of picture 1, then forget the id only.
  AppState& first = make_state();
  rotate_wallpaper(first, RotationTrigger::Manual);
  std::string hash1 = *with_inner_state(first, [](InnerState& in) { return in.current_content_hash; });
  std::filesystem::remove_all(cache_);
  // A fresh setter is assigned before make_state, so the second state records into it and its
  // calls are counted alone.
  setter_ = std::make_shared<RecordingSetter>();

  InnerState inner;
  inner.recent_content_hashes = {hash1};
  // Only the hash is remembered, not the id. heic5001a is therefore downloaded again and then
  // skipped on its bytes.
  AppState& s = make_state(std::move(inner));
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  ASSERT_TRUE(snap.current_image);
  EXPECT_EQ(snap.current_image->id, "heic5002a");
  EXPECT_EQ(cache_files(), 1u);  // the duplicate's file was deleted
  with_inner_state(s, [](InnerState& in) {
    // The skipped duplicate's id is remembered too, ahead of the id that was shown.
    EXPECT_EQ(in.recent_image_ids, (std::vector<std::string>{"heic5001a", "heic5002a"}));
  });
}

TEST_F(RotationTest, AllDuplicatesLeaveTheInitialError) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 6; ++i) ids.push_back("heic600" + std::to_string(i) + "a");
  serve_listing(1, ids);
  // All six ids serve seed 7's bytes, so after the learning rotation every candidate matches the
  // remembered hash.
  for (const auto& id : ids) serve_image(id, 7);  // the same bytes six times
  AppState& learn = make_state();
  rotate_wallpaper(learn, RotationTrigger::Manual);
  std::string hash = *with_inner_state(learn, [](InnerState& in) { return in.current_content_hash; });
  std::filesystem::remove_all(cache_);

  InnerState inner;
  inner.recent_content_hashes = {hash};
  AppState& s = make_state(std::move(inner));
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  // When every attempt is a duplicate, the snapshot keeps INITIAL_ROTATION_ERROR and reports no
  // duplicate-specific text.
  EXPECT_EQ(snap.error_message, std::optional<std::string>(INITIAL_ROTATION_ERROR));
  EXPECT_EQ(cache_files(), 0u);
}

// A failing setter ends the call after one try. The previous picture stays current, the new cache
// file is deleted and no id is remembered. The NotFound kind turns the setter's text into a path
// message.
TEST_F(RotationTest, SetterFailureEndsTheCallAndDeletesTheFile) {
  serve_listing(1, {"heic7001a", "heic7002a"});
  serve_image("heic7001a", 1);
  serve_image("heic7002a", 2);
  struct Case {
    WallpaperError::Kind kind;
    const char* setter_text;
    const char* text;
  };
  const Case cases[] = {
      {WallpaperError::Kind::Failed, "the desktop refused", "the desktop refused"},
      {WallpaperError::Kind::NotFound, "/gone.jpg", "Wallpaper file could not be found at /gone.jpg"},
  };
  for (const auto& k : cases) {
    // A new setter for each case, so its call count covers only that case.
    setter_ = std::make_shared<RecordingSetter>();
    setter_->fail_with(WallpaperError{k.kind, k.setter_text});
    InnerState inner;
    inner.current_image = testing::sample_image("old");
    inner.current_file_path = root_ / "old.jpg";
    AppState& s = make_state(std::move(inner));
    StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
    EXPECT_EQ(snap.error_message, std::optional<std::string>(k.text));
    // Only one setter call: a setter failure does not move on to heic7002a.
    EXPECT_EQ(setter_->calls().size(), 1u);  // no further candidate
    EXPECT_EQ(snap.current_image->id, "old");
    EXPECT_EQ(cache_files(), 0u);
    with_inner_state(s, [](InnerState& in) { EXPECT_TRUE(in.recent_image_ids.empty()); });
  }
}

TEST_F(RotationTest, EmptyArchiveResetsTheHistoryOnce) {
  // Every page lists the same two images, both recently shown.
  serve_all_listings({"heic8001a", "heic8002a"});
  serve_image("heic8001a", 1);
  serve_image("heic8002a", 2);
  InnerState inner;
  inner.current_image = testing::sample_image("heic8001a");
  inner.current_file_path = root_ / "current.jpg";
  inner.current_content_hash = std::string(64, 'a');
  inner.recent_image_ids = {"heic8002a", "heic8001a"};
  inner.recent_content_hashes = {std::string(64, 'b'), std::string(64, 'a')};
  AppState& s = make_state(std::move(inner));
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  // 25 pages without anything new, the reset, then the next page has 8002.
  EXPECT_EQ(listing_requests(), 26u);
  ASSERT_TRUE(snap.current_image);
  EXPECT_EQ(snap.current_image->id, "heic8002a");
  with_inner_state(s, [](InnerState& in) {
    // After the reset the history keeps the current picture heic8001a. That leaves heic8002a as
    // the only new id, and it is then appended.
    EXPECT_EQ(in.recent_image_ids, (std::vector<std::string>{"heic8001a", "heic8002a"}));
    EXPECT_EQ(in.recent_content_hashes.size(), 2u);
    // The kept hash is the current picture's hash, which the test set to 64 'a' characters.
    EXPECT_EQ(in.recent_content_hashes.front(), std::string(64, 'a'));
    EXPECT_EQ(in.unproductive_page_streak, 0u);
  });
}

// Every page is empty. With history present, the refill runs 25 pages, resets the history and runs
// 25 more, giving 50 listing requests and no details request.
TEST_F(RotationTest, NothingNewEvenAfterTheReset) {
  serve_all_listings({});
  InnerState inner;
  inner.recent_image_ids = {"heic9001a"};
  AppState& s = make_state(std::move(inner));
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  EXPECT_EQ(snap.error_message, std::optional<std::string>(
                                    "No high-resolution Hubble telescope wallpapers matched on this page"));
  EXPECT_EQ(listing_requests(), 50u);
  EXPECT_EQ(details_requests(), 0u);

  // With no history the reset never happens: one refill, the same text.
  archive_->clear_requests();
  // A fresh state has no history to reset, so the refill stops after its 25 pages with the same
  // text.
  AppState& fresh = make_state();
  snap = rotate_wallpaper(fresh, RotationTrigger::Manual);
  EXPECT_EQ(listing_requests(), 25u);
  EXPECT_EQ(snap.error_message, std::optional<std::string>(
                                    "No high-resolution Hubble telescope wallpapers matched on this page"));
}

TEST_F(RotationTest, FailingRefillEndsAfterOneAttempt) {
  // Every listing page answers 503. The test expects three listing requests and the HTTP text as
  // the error.
  for (std::uint32_t p = 1; p <= 25; ++p) archive_->set(listing_path(p), ArchiveResponse::with_status(503));
  AppState& s = make_state();
  StateSnapshot snap = rotate_wallpaper(s, RotationTrigger::Manual);
  EXPECT_EQ(snap.error_message, std::optional<std::string>("ESA/Hubble archive returned HTTP 503"));
  EXPECT_EQ(listing_requests(), 3u);
}

// The retry rule after a failed call.
TEST_F(RotationTest, RetryRuleForScheduledAndManualCalls) {
  // Every page fails with 500. Each case then checks whether the failure moved the next change
  // time and whether the final save wrote it.
  for (std::uint32_t p = 1; p <= 25; ++p) archive_->set(listing_path(p), ArchiveResponse::with_status(500));
  using F = ChangeFrequency;
  struct Case {
    const char* name;
    RotationTrigger trigger;
    F frequency;
    bool paused;
    std::optional<std::uint64_t> next_before;
    std::optional<std::uint64_t> next_after;
    bool saved_at_end;
  };
  const std::uint64_t now = NOW;
  // Expected rule: a scheduled failure, or a manual one whose change time is now or past, sets NOW
  // + 300 and saves it. A manual call with the change still ahead leaves the time alone. A paused
  // state, or one with manual frequency, keeps whatever it had.
  const std::vector<Case> cases = {
      {"scheduled", RotationTrigger::Scheduled, F::Hourly, false, now + 50, now + 300, true},
      {"manual, change ahead", RotationTrigger::Manual, F::Hourly, false, now + 50, now + 50, false},
      {"manual, change passed", RotationTrigger::Manual, F::Hourly, false, now - 5, now + 300, true},
      {"manual, change now", RotationTrigger::Manual, F::Daily, false, now, now + 300, true},
      {"scheduled, paused", RotationTrigger::Scheduled, F::Hourly, true, std::nullopt, std::nullopt, false},
      {"scheduled, manual frequency", RotationTrigger::Scheduled, F::Manual, false, std::nullopt,
       std::nullopt, false},
      {"manual, paused, change passed", RotationTrigger::Manual, F::Hourly, true, now - 5, now - 5, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    InnerState inner;
    inner.settings.frequency = k.frequency;
    inner.settings.is_paused = k.paused;
    inner.next_change_epoch_secs = k.next_before;
    inner.unproductive_page_streak = 3;  // the refill gives up at its first page
    AppState& s = make_state(std::move(inner));
    std::filesystem::remove(root_ / "config" / "state.json");
    // The page claim saves too; remove the file after it to see the final save.
    with_inner_state(s, [](InnerState& in) { in.next_page_number = 1; });
    StateSnapshot snap = rotate_wallpaper(s, k.trigger);
    EXPECT_EQ(snap.next_change_epoch_secs, k.next_after);
    // When the end of the call does not save, the file still holds next_before from the page-claim
    // save, or null when there was none.
    EXPECT_EQ(state_file()["nextChangeEpochSecs"],
              k.saved_at_end ? nlohmann::json(*k.next_after)
                             : (k.next_before ? nlohmann::json(*k.next_before) : nlohmann::json(nullptr)));
  }
}

TEST_F(RotationTest, SchedulerRotatesWhenDueAndAnnouncesOnlyTheResult) {
  serve_listing(1, {"heic1101a"});
  serve_image("heic1101a", 4);
  make_state();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<StateSnapshot> announced;
  // An hour between passes, so only the first pass, which runs at once, can rotate.
  PeriodicThread thread;
  // An hour between passes: only the first pass, which runs at once, can rotate.
  scheduler_loop(
      thread, state_,
      [&](const StateSnapshot& snap) {
        std::lock_guard lock(mu);
        announced.push_back(snap);
        cv.notify_all();
      },
      std::chrono::hours(1));
  {
    std::unique_lock lock(mu);
    // Waits until the callback has announced a result. The callback takes the same mutex before it
    // pushes and notifies.
    cv.wait(lock, [&] { return !announced.empty(); });
  }
  thread.stop();
  ASSERT_EQ(announced.size(), 1u);
  // The single announcement is the finished result, not a loading snapshot.
  EXPECT_FALSE(announced[0].is_loading);
  ASSERT_TRUE(announced[0].current_image);
  EXPECT_EQ(announced[0].current_image->id, "heic1101a");

  // Not due now (the next change is an hour ahead): a pass does nothing.
  int calls = 0;
  // The clock still reads NOW and the next change is NOW + 3600, so this pass is not due and
  // announces nothing.
  scheduler_pass(*state_, [&](const StateSnapshot&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// A fresh install while the archive is unreachable: the first pass tries at
// once, and each failure is retried when its retry time comes, not at every
// pass of the loop.
TEST_F(RotationTest, SchedulerWaitsForTheRetryTimeWithoutAWallpaper) {
  for (std::uint32_t p = 1; p <= 25; ++p) archive_->set(listing_path(p), ArchiveResponse::with_status(503));
  make_state();
  std::vector<StateSnapshot> announced;
  // Moves the fixed clock to NOW plus the given seconds and runs one scheduler pass, collecting
  // whatever it announces.
  auto pass_at = [&](std::int64_t secs_after_start) {
    clock_.set(NOW + secs_after_start);
    scheduler_pass(*state_, [&](const StateSnapshot& snap) { announced.push_back(snap); });
  };

  pass_at(0);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_FALSE(announced[0].current_image);
  EXPECT_EQ(announced[0].error_message, std::optional<std::string>("ESA/Hubble archive returned HTTP 503"));
  // With no wallpaper yet, the first failure schedules its retry 300 s after NOW.
  EXPECT_EQ(announced[0].next_change_epoch_secs, std::optional<std::uint64_t>(NOW + 300));
  const std::size_t asked = listing_requests();
  EXPECT_GT(asked, 0u);
  // The saved bytes are kept so the next passes can be shown to write nothing.
  const std::string saved = read_file(root_ / "config" / "state.json");

  // Every 20 s for the next five minutes less one second: nothing is asked,
  // announced or written.
  for (std::int64_t t = 20; t < 300; t += 20) pass_at(t);
  // One second before the retry time, the pass is still not due.
  pass_at(299);
  EXPECT_EQ(announced.size(), 1u);
  EXPECT_EQ(listing_requests(), asked);
  EXPECT_EQ(read_file(root_ / "config" / "state.json"), saved);

  pass_at(300);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_GT(listing_requests(), asked);
  // The failed retry at NOW + 300 schedules the next retry 300 s later: NOW + 600.
  EXPECT_EQ(announced[1].next_change_epoch_secs, std::optional<std::uint64_t>(NOW + 600));

  // The archive is back: the next retry time brings the first wallpaper.
  serve_all_listings({"heic1201a"});
  serve_image("heic1201a", 5);
  // At NOW + 320 the archive works again, but the retry time of NOW + 600 has not come, so nothing
  // happens.
  pass_at(320);
  EXPECT_EQ(announced.size(), 2u);
  pass_at(600);
  ASSERT_EQ(announced.size(), 3u);
  ASSERT_TRUE(announced[2].current_image) << announced[2].error_message.value_or("");
  EXPECT_EQ(announced[2].current_image->id, "heic1201a");
  // Success at NOW + 600 sets the next change one hour later: NOW + 600 + 3600.
  EXPECT_EQ(announced[2].next_change_epoch_secs, std::optional<std::uint64_t>(NOW + 600 + 3600));
}

}  // namespace
}  // namespace orbilux
