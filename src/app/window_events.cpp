#include "app/window_events.h"

namespace orbilux {

bool handle_window_event(WindowControl& window, WindowEvent event, bool tray_host_present) {
  if (event != WindowEvent::CloseRequested) return false;
  if (tray_host_present) {
    window.hide();
  } else {
    window.minimize();
  }
  return true;
}

}  // namespace orbilux
