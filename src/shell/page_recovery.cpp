#include "shell/page_recovery.h"

#include <algorithm>

namespace orbilux {

void PageRecovery::page_loading(Clock::time_point now) { loading_since_ = now; }

std::chrono::seconds PageRecovery::pause_after_end(Clock::time_point now) {
  if (!loading_since_ || now - *loading_since_ >= SETTLED) quick_ends_ = 0;
  std::chrono::seconds pause{0};
  if (quick_ends_ > 0) {
    // Doubling from 1 s; the shift stays small long before the cap is reached.
    const int doublings = std::min(quick_ends_ - 1, 16);
    pause = std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t{1} << doublings), LONGEST_PAUSE);
  }
  quick_ends_ = std::min(quick_ends_ + 1, 1000);
  return pause;
}

}  // namespace orbilux
