// The events the program sends to the page, and the announcement of a new
// state. Callable from any thread.
#pragma once

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "store/app_state.h"

namespace orbilux {

inline constexpr const char* EVENT_STATE_CHANGED = "state-changed";
inline constexpr const char* EVENT_UPDATE_PROGRESS = "update-progress";
inline constexpr const char* EVENT_TRIGGER_UPDATE_CHECK = "trigger-update-check";

// No state older than one already sent goes to the page. Threads hand states
// on in whatever order they get there: a rotation that ends while a command's
// reply is on its way could otherwise be overtaken by the older state of that
// reply, and the page would show it until the next change. Sending in order
// is not enough on its own: the page may handle a reply after an event sent
// behind it (the reply's promise callbacks can run after the event's script),
// so the page too keeps the state with the highest revision it has seen.

// Emits "state-changed" with the snapshot to every listener, unless a newer
// state has already gone to the page; every failure of the emission is ignored.
void emit_state_changed(AppHandle& app, const StateSnapshot& snapshot);

// Resolves the page's call with the snapshot, or with the state as it is now
// when a newer one than the snapshot has already gone to the page.
void reply_with_state(const CommandCall& call, AppState& state, StateSnapshot snapshot);

}  // namespace orbilux
