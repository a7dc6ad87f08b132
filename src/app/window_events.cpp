#include "app/window_events.h"

namespace orbilux {

void handle_window_event(ShellWindow& window, WindowEvent event, bool tray_host_present) {
  if (event != WindowEvent::CloseRequested) return;
  if (tray_host_present) {
    window.hide();
  } else {
    window.minimize();
  }
}

}  // namespace orbilux
