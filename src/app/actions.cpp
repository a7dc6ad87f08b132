/*
 * Every action applies its change to the state, then sends the resulting snapshot to the page
 * before returning it, so the page learns of each change even when the caller only needs the
 * value.
 */
#include "app/actions.h"

#include "app/events.h"
#include "rotation/rotation.h"

namespace orbilux {

namespace {

// Emits first and returns after, so the event precedes any reply built from the returned snapshot.
StateSnapshot announced(AppHandle& app, StateSnapshot snapshot) {
  emit_state_changed(app, snapshot);
  return snapshot;
}

}  // namespace

StateSnapshot next_wallpaper(AppHandle& app, AppState& state) {
  StateSnapshot before = state.snapshot();
  // Only this copy is marked loading; the stored state is untouched, and the rotation's announced
  // result replaces it on the page.
  before.is_loading = true;
  emit_state_changed(app, before);
  return announced(app, rotate_wallpaper(state, RotationTrigger::Manual));
}

StateSnapshot toggle_paused(AppHandle& app, AppState& state) { return announced(app, state.toggle_paused()); }

StateSnapshot set_frequency(AppHandle& app, AppState& state, ChangeFrequency frequency) {
  return announced(app, state.set_frequency(frequency));
}

StateSnapshot set_display_scope(AppHandle& app, AppState& state, DisplayScope scope) {
  return announced(app, state.set_display_scope(scope));
}

}  // namespace orbilux
