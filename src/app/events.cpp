#include "app/events.h"

namespace orbilux {

void emit_state_changed(AppHandle& app, const StateSnapshot& snapshot) {
  (void)app.emit(EVENT_STATE_CHANGED, serialize_state_snapshot(snapshot));
}

}  // namespace orbilux
