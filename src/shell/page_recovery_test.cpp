/*
 * Replays timed loads and web process ends through PageRecovery from a fixed clock origin and
 * checks each returned pause. The first test runs a table of cases, each on a fresh object. The
 * second loops quick load-and-end cycles, moving the clock on by each pause, to check the doubling
 * and the cap.
 */
#include "shell/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbilux {
namespace {

using std::chrono::seconds;
using Clock = PageRecovery::Clock;

struct Step {
  // -1 skips page_loading, so a fresh object has no load time and the end yields 0.
  int load_at;     // seconds: the page starts to load (-1: no load before this end)
  int end_at;      // seconds: its web process ends
  int want_pause;  // seconds
};

struct RecoveryCase {
  const char* name;
  std::vector<Step> steps;
};

TEST(PageRecovery, PausesGrowWhileThePageKeepsEndingSoonAfterItLoads) {
  // The boundary pair: an end 59 s after its load is quick and gives 1 s; one 60 s after reaches
  // SETTLED, resets the count and gives 0.
  const std::vector<RecoveryCase> cases = {
      {"a page that ran a long time comes back at once", {{0, 3600, 0}}},
      {"an end without a load seen before it", {{-1, 5, 0}}},
      {"each quick end doubles the pause",
       {{0, 600, 0}, {600, 601, 1}, {602, 603, 2}, {605, 606, 4}, {610, 611, 8}}},
      {"an end just before the settling time is quick", {{0, 1, 0}, {1, 60, 1}}},
      {"an end at the settling time is not", {{0, 1, 0}, {1, 61, 0}}},
      {"a page that settled between quick ends starts over",
       {{0, 1, 0}, {1, 2, 1}, {3, 4, 2}, {7, 500, 0}, {500, 501, 1}}},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case keeps one case's count of quick ends out of the next.
    PageRecovery recovery;
    const Clock::time_point t0{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.load_at >= 0) recovery.page_loading(t0 + seconds(s.load_at));
      EXPECT_EQ(recovery.pause_after_end(t0 + seconds(s.end_at)), seconds(s.want_pause)) << "step " << i;
    }
  }
}

TEST(PageRecovery, APageThatNeverRunsWaitsAtMostTheLongestPause) {
  PageRecovery recovery;
  Clock::time_point now{};
  std::vector<seconds> pauses;
  for (int i = 0; i < 40; ++i) {
    recovery.page_loading(now);
    now += seconds(1);
    const seconds pause = recovery.pause_after_end(now);
    pauses.push_back(pause);
    now += pause;
  }
  // A load after a pause that ended within SETTLED counts as quick, also
  // when the pause itself was long.
  const std::vector<seconds> start = {seconds(0),  seconds(1),  seconds(2),  seconds(4),   seconds(8),
                                      seconds(16), seconds(32), seconds(64), seconds(128), seconds(256)};
  // Load-to-end is always 1 s, so every end is quick: the tenth pause is 2^8 = 256 s, and the
  // eleventh, 2^9 = 512 s, is cut to 300 s.
  EXPECT_EQ(std::vector<seconds>(pauses.begin(), pauses.begin() + 10), start);
  for (std::size_t i = 10; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], PageRecovery::LONGEST_PAUSE) << i;
}

}  // namespace
}  // namespace orbilux
