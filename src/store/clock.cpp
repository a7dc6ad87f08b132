/*
 * Turns the system clock, or a test's replacement held in one atomic pointer, into whole
 * non-negative Unix seconds.
 */
#include "store/clock.h"

#include <atomic>

#include "platform/test_hooks.h"

namespace orbilux {
namespace {

std::atomic<SystemClockFn> g_clock{nullptr};

}  // namespace

std::uint64_t epoch_secs(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // A negative count, meaning any time before 1970, gives 0 instead of wrapping to a huge unsigned
  // value.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::uint64_t now_epoch_secs() {
  SystemClockFn clock = g_clock.load(std::memory_order_acquire);
  if (clock != nullptr) return epoch_secs(clock());
  return epoch_secs(std::chrono::system_clock::now() + test_clock_offset());
}

void set_system_clock_for_testing(SystemClockFn clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace orbilux
