// The wall clock in whole Unix seconds, the unit of every schedule in the
// program. Start-up gives the program the system's clock (in the end-to-end
// build moved by the clock-offset test hook, platform/test_hooks.h); a test
// gives the parts it builds a clock of its own. Copies share their source.
// Callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace orbilux {

// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped; 0 for any
// time before 1970.
inline std::uint64_t epoch_secs(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

class Clock {
 public:
  // Gives the time; must be safe to call from any thread.
  using Source = std::function<std::chrono::system_clock::time_point()>;

  // The system's clock.
  Clock() : source_([] { return std::chrono::system_clock::now(); }) {}
  explicit Clock(Source source) : source_(std::move(source)) {}

  std::uint64_t now_epoch_secs() const { return epoch_secs(source_()); }

 private:
  Source source_;
};

}  // namespace orbilux
