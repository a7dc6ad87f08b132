// Refilling the candidate queue from the local archive's listing pages: the
// page cycle, the unproductive-page counter and its two limits.
#include "rotation/refill.h"

#include "rotation_fixture.h"
#include "sample_image.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::listing_path;
using testing::RotationTest;

using RefillTest = RotationTest;

// Page 25 is the last of the cycle, so the saved next page is already 1 once page 25 has been
// claimed; a full page leaves the unproductive streak at 0.
TEST_F(RefillTest, PageNumberCyclesAndIsSavedBeforeTheFetch) {
  serve_listing(25, {"heic2501a", "heic2502a"});
  InnerState inner;
  inner.next_page_number = 25;
  AppState& s = make_state(std::move(inner));
  ASSERT_TRUE(refill_candidates(s).ok());
  EXPECT_EQ(archive_->requests(), std::vector<std::string>{listing_path(25)});
  EXPECT_EQ(state_file()["nextPageNumber"], 1);
  with_inner_state(s, [](InnerState& in) {
    ASSERT_EQ(in.candidates.size(), 2u);
    EXPECT_EQ(in.unproductive_page_streak, 0u);
  });

  // Page 1 even when it fails: claimed and saved all the same.
  archive_->clear_requests();
  // The queue is emptied so that the second refill starts from nothing; page 1 must then be asked
  // for under the bare wallpapers path, and the saved next page moves on to 2.
  with_inner_state(s, [](InnerState& in) { in.candidates.clear(); });
  serve_listing(1, {"heic2503a"});
  ASSERT_TRUE(refill_candidates(s).ok());
  EXPECT_EQ(archive_->requests(), std::vector<std::string>{"/images/archive/wallpapers/"});
  EXPECT_EQ(state_file()["nextPageNumber"], 2);
}

// The existing candidate keeps its place at the front. "seen" is left out because it is among the
// recent ids. Of the two new entries, "big" (6000x3000) is queued ahead of "small" (3840x2160).
TEST_F(RefillTest, QueuesNewCandidatesInRankedOrderAfterExistingOnes) {
  std::vector<testing::ListingEntry> entries = {{"small", "Nebula", 3840, 2160, ""},
                                                {"seen", "Seen", 6000, 3375, ""},
                                                {"big", "Galaxy", 6000, 3000, ""}};
  archive_->set(listing_path(1), ArchiveResponse::ok(testing::listing_page(entries)));
  InnerState inner;
  inner.recent_image_ids = {"seen"};
  inner.candidates.push_back(testing::sample_image("queued"));
  AppState& s = make_state(std::move(inner));
  ASSERT_TRUE(refill_candidates(s).ok());
  with_inner_state(s, [](InnerState& in) {
    ASSERT_EQ(in.candidates.size(), 3u);
    EXPECT_EQ(in.candidates[0].id, "queued");
    EXPECT_EQ(in.candidates[1].id, "big");
    EXPECT_EQ(in.candidates[2].id, "small");
  });
}

// Sequences of page answers and where the refill stops.
TEST_F(RefillTest, CounterLimitsEndTheRefill) {
  // A listing with no entries counts as an unproductive page, and one new image makes a productive
  // one.
  const ArchiveResponse empty = ArchiveResponse::ok(testing::listing_page({}));
  const ArchiveResponse good =
      ArchiveResponse::ok(testing::listing_page({{"heic0101a", "Galaxy", 6000, 3375, ""}}));
  struct Case {
    const char* name;
    std::uint32_t streak_before;
    std::vector<ArchiveResponse> pages;  // pages 1, 2, 3, ... (the last repeats)
    std::size_t requests;
    std::string error;  // empty: success
    std::uint32_t streak_after;
    std::size_t queued;
  };
  // Traced: three 500s in a row end the refill with the last status and a streak of 3. A 500
  // followed by a good page ends with one image queued and the streak back at 0. Twenty-five empty
  // pages run the streak up to the limit of 25 without an error. A streak that starts at 24
  // reaches that limit after a single page, whether the page is empty or fails.
  const std::vector<Case> cases = {
      {"500 500 500",
       0,
       {ArchiveResponse::with_status(500)},
       3,
       "ESA/Hubble archive returned HTTP 500",
       3,
       0},
      {"empty empty 404",
       0,
       {empty, empty, ArchiveResponse::with_status(404)},
       3,
       "ESA/Hubble archive returned HTTP 404",
       3,
       0},
      {"500 then good", 0, {ArchiveResponse::with_status(500), good}, 2, "", 0, 1},
      {"all empty", 0, {empty}, 25, "", 25, 0},
      {"24 then empty", 24, {empty}, 1, "", 25, 0},
      {"24 then failure",
       24,
       {ArchiveResponse::with_status(503)},
       1,
       "ESA/Hubble archive returned HTTP 503",
       25,
       0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Answers and the request log are reset for each case, so earlier cases leave no answers or
    // counted requests behind.
    archive_->clear();
    archive_->clear_requests();
    for (std::uint32_t p = 1; p <= 25; ++p) {
      // A case's list gives pages in order, and every later page repeats the last answer: with
      // {500, good}, page 1 answers 500 and pages 2 to 25 answer good.
      archive_->set(listing_path(p), k.pages[std::min<std::size_t>(p - 1, k.pages.size() - 1)]);
    }
    InnerState inner;
    inner.unproductive_page_streak = k.streak_before;
    AppState& s = make_state(std::move(inner));
    auto r = refill_candidates(s);
    EXPECT_EQ(listing_requests(), k.requests);
    if (k.error.empty()) {
      EXPECT_TRUE(r.ok());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(fmt_hubble_error(r.error()), k.error);
    }
    with_inner_state(s, [&](InnerState& in) {
      EXPECT_EQ(in.unproductive_page_streak, k.streak_after);
      EXPECT_EQ(in.candidates.size(), k.queued);
      // The saved page follows the number of requests: after 3 requests it is 4, and after 25 it
      // wraps to 25 % 25 + 1 = 1.
      EXPECT_EQ(in.next_page_number, k.requests % 25 + 1);
    });
  }
}

TEST_F(RefillTest, PageBodyWithInvalidUtf8IsStillRead) {
  // Byte 0xE9 on its own is not valid UTF-8. The page is still read, and the byte turns into
  // U+FFFD in the title.
  std::string page = testing::listing_page({{"heic0202a", "Caf\xE9 nebula", 6000, 3375, ""}});
  archive_->set(listing_path(1), ArchiveResponse::ok(page));
  AppState& s = make_state();
  ASSERT_TRUE(refill_candidates(s).ok());
  with_inner_state(s, [](InnerState& in) {
    ASSERT_EQ(in.candidates.size(), 1u);
    EXPECT_EQ(in.candidates[0].title, "Caf\xEF\xBF\xBD nebula");
  });
}

}  // namespace
}  // namespace orbilux
