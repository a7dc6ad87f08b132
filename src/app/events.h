// The events the program sends to the page, and the announcement of a new
// state. Callable from any thread.
#pragma once

#include "shell/app_handle.h"
#include "store/app_state.h"

namespace orbilux {

inline constexpr const char* EVENT_STATE_CHANGED = "state-changed";
inline constexpr const char* EVENT_UPDATE_PROGRESS = "update-progress";
inline constexpr const char* EVENT_TRIGGER_UPDATE_CHECK = "trigger-update-check";

// Emits "state-changed" with the snapshot to every listener; every failure of
// the emission is ignored.
void emit_state_changed(AppHandle& app, const StateSnapshot& snapshot);

}  // namespace orbilux
