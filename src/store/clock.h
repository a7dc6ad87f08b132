// The wall clock in whole Unix seconds, the unit of every schedule in the
// program, behind a seam that tests can set: in-process through
// set_system_clock_for_testing, and in the end-to-end build from outside the
// process through the clock-offset test hook (platform/test_hooks.h).
// Callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace orbilux {

// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped; 0 for any
// time before 1970.
std::uint64_t now_epoch_secs();
std::uint64_t epoch_secs(std::chrono::system_clock::time_point t);

// Replaces the system clock behind now_epoch_secs (nullptr restores it). For
// tests; the function must be safe to call from any thread.
using SystemClockFn = std::chrono::system_clock::time_point (*)();
void set_system_clock_for_testing(SystemClockFn clock);

}  // namespace orbilux
