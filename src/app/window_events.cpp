/*
 * Decides what the main window does on each window event: a close hides it when a tray host can
 * restore it and minimises it otherwise, and losing the tray host minimises a hidden window.
 */
#include "app/window_events.h"

namespace orbilux {

void handle_window_event(ShellWindow& window, WindowEvent event, bool tray_host_present) {
  switch (event) {
    case WindowEvent::CloseRequested:
      if (tray_host_present) {
        window.hide();
      } else {
        window.minimize();
      }
      break;
    case WindowEvent::TrayHostGone:
      if (!window.visible()) window.minimize();
      break;
  }
}

}  // namespace orbilux
