// A short soak of the real program: rotations through the page and the tray
// with the archive faulting on a share of the requests, close/open cycles,
// update checks and settings changes (bench/soak/soak_run.h), and what must
// not grow while it runs: descriptors and threads of each process, the cache
// folder, temporary files; the state file reads back throughout. The long
// run with its memory figures is the soak benchmark (scripts/bench-soak).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "soak_run.h"

namespace orbilux::app_test {
namespace {

using soak::Sample;

TEST(SoakTest, FiftyRotationsAndTwentyCloseOpenCyclesLeaveNothingGrowing) {
  soak::SoakOptions o;
  o.rotations = 50;
  o.close_open_cycles = 20;
  o.update_checks = 8;
  o.sample_every = 25;
  o.fault_share = 0.25;
  o.stall_ms = 1000;
  o.archive_images = 80;
  o.warmup = 25;
  o.settle_seconds = 3;
  const soak::SoakResult r = soak::run_soak(o);
  ASSERT_EQ(r.samples.size(), 3u);
  SCOPED_TRACE(r.program_log.substr(r.program_log.size() > 4000 ? r.program_log.size() - 4000 : 0));

  // The run did what it says: the wallpaper changed, the window cycled, the
  // archive's faults were met.
  const Sample& last = r.samples.back();
  EXPECT_EQ(last.rotations, 50);
  std::string errors;
  for (const auto& [text, n] : r.rotation_errors) errors += std::to_string(n) + "× " + text + "\n";
  EXPECT_GE(last.changed, 25) << errors;
  EXPECT_EQ(last.close_open, 20);
  // Every close request hides the window.
  EXPECT_EQ(r.closes_lost, 0);
  EXPECT_EQ(last.update_checks, 8);
  EXPECT_GE(r.faults_met, 3);

  EXPECT_EQ(r.cache_over_limit, 0);
  EXPECT_LE(r.max_cache_files, soak::CACHE_LIMIT);
  EXPECT_EQ(r.state_unreadable, 0);
  for (const Sample& s : r.samples) {
    SCOPED_TRACE("after " + std::to_string(s.rotations) + " rotations");
    EXPECT_TRUE(s.state_valid) << s.state_error;
    EXPECT_TRUE(s.temp_files.empty()) << s.temp_files.front();
    EXPECT_LE(s.cache_files, soak::CACHE_LIMIT);
  }

  // Descriptors and threads of the program and of each web-view process at
  // the end are no more than after the first 25 rotations (the warm-up); of
  // the threads, those the processes start themselves (the libraries' named
  // pools come and go on their own clocks).
  const Sample& warm = r.samples[1];
  ASSERT_FALSE(warm.processes.empty());
  std::map<std::string, soak::ProcessFigures> before;
  for (std::size_t i = 0; i < warm.processes.size(); ++i)
    before[i == 0 ? "orbilux" : warm.processes[i].name] = warm.processes[i];
  ASSERT_EQ(last.processes.size(), warm.processes.size());
  for (std::size_t i = 0; i < last.processes.size(); ++i) {
    const auto& p = last.processes[i];
    const std::string role = i == 0 ? "orbilux" : p.name;
    ASSERT_TRUE(before.count(role)) << role;
    EXPECT_LE(p.fds, before[role].fds) << role;
    EXPECT_LE(p.unnamed_threads, before[role].unnamed_threads) << role;
  }
}

}  // namespace
}  // namespace orbilux::app_test
