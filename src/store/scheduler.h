// The scheduler: a loop on a thread of its own that checks every 20 seconds
// whether a change is due and, when it is, runs a scheduled rotation and
// announces the result. The first check runs as soon as it starts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "store/app_state.h"

namespace orbilux {

class PeriodicThread;

inline constexpr std::chrono::seconds SCHEDULER_TICK_SECS{20};

// Sends a snapshot to the page as "state-changed"; failures are the
// announcer's to ignore. Called on the scheduler's thread.
using AnnounceFn = std::function<void(const StateSnapshot&)>;

// One pass: the due check, then (when due) a scheduled rotation and its
// announcement. Nothing is announced before the rotation.
void scheduler_pass(AppState& state, const AnnounceFn& announce);

// Runs scheduler_pass on `thread` at once and then `tick` after the end of
// each pass, until the thread is stopped.
void scheduler_loop(PeriodicThread& thread, std::shared_ptr<AppState> state, AnnounceFn announce,
                    std::chrono::milliseconds tick = SCHEDULER_TICK_SECS);

}  // namespace orbilux
