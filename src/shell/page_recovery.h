// When to load the page again after its web process has ended (a crash, the
// out-of-memory killer). A page that ran for a while comes back at once; one
// that ends again soon after it was loaded waits longer each time, up to a few
// minutes, so a page that can never run costs one web process start now and
// then instead of a busy loop of them. GTK-free, so it is tested on its own.
//
// Threads: one thread at a time (the shell uses it on the main thread).
#pragma once

#include <chrono>
#include <optional>

namespace orbilux {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // A page that lived this long before it ended is taken as having run well.
  static constexpr std::chrono::seconds SETTLED{60};
  // The longest pause between two loads of a page that keeps ending.
  static constexpr std::chrono::seconds LONGEST_PAUSE{300};

  // The page starts to load at `now`.
  void page_loading(Clock::time_point now);

  // The page's web process ended at `now`: how long to wait before loading
  // the page again. 0 after a page that had settled (or was never seen to
  // load); then 1 s, 2 s, 4 s ... up to LONGEST_PAUSE while each new load ends
  // again within SETTLED.
  std::chrono::seconds pause_after_end(Clock::time_point now);

 private:
  std::optional<Clock::time_point> loading_since_;
  int quick_ends_ = 0;  // ends in a row, each within SETTLED of its load
};

}  // namespace orbilux
