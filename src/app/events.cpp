#include "app/events.h"

#include "app/command_call.h"

namespace orbilux {

void emit_state_changed(AppHandle& app, const StateSnapshot& snapshot) {
  (void)app.emit(EVENT_STATE_CHANGED, serialize_state_snapshot(snapshot));
}

std::string command_not_found_text(const std::string& name) { return "command " + name + " not found"; }

}  // namespace orbilux
