// The user's actions on the state, each written once for both places it is
// asked for from: the page's commands and the tray menu. Each does the
// operation, announces the new state to the page with "state-changed" and
// returns it (the commands also reply with it).
//
// Threads: worker threads only; each blocks for as long as its operation.
#pragma once

#include "shell/app_handle.h"
#include "store/app_state.h"
#include "store/settings.h"

namespace orbilux {

// Announces the state as it is with isLoading true (the page shows the wait at
// once, also when a rotation is already running, which makes this one return
// that state at once), then rotates and announces the result.
StateSnapshot next_wallpaper(AppHandle& app, AppState& state);
StateSnapshot toggle_paused(AppHandle& app, AppState& state);
StateSnapshot set_frequency(AppHandle& app, AppState& state, ChangeFrequency frequency);
StateSnapshot set_display_scope(AppHandle& app, AppState& state, DisplayScope scope);

}  // namespace orbilux
