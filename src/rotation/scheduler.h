// The scheduler: a loop on a thread of its own that checks every 20 seconds
// whether a change is due and, when it is, runs a scheduled rotation and
// announces the result. The first check runs as soon as it starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "store/app_state.h"

namespace orbilux {

class PeriodicThread;

inline constexpr std::chrono::seconds SCHEDULER_TICK_SECS{20};

// Sends a snapshot to the page as "state-changed"; failures are the
// announcer's to ignore. Called on the scheduler's thread.
using AnnounceFn = std::function<void(const StateSnapshot&)>;

// Whether the scheduler should rotate now: not while loading, paused or
// manual; otherwise when the next change time has come, or when there is no
// current wallpaper and nothing is scheduled (or only something further off
// than a retry).
bool is_rotation_due(const ScheduleState& schedule, std::uint64_t now);
// The same for the state as it is now (one locked section, no change).
bool is_rotation_due(AppState& state);

// One pass: a save that failed is tried again, then the due check, then (when
// due) a scheduled rotation and its announcement. Nothing is announced before
// the rotation.
void scheduler_pass(AppState& state, const AnnounceFn& announce);

// Runs scheduler_pass on `thread` at once and then `tick` after the end of
// each pass, until the thread is stopped.
void scheduler_loop(PeriodicThread& thread, std::shared_ptr<AppState> state, AnnounceFn announce,
                    std::chrono::milliseconds tick = SCHEDULER_TICK_SECS);

}  // namespace orbilux
