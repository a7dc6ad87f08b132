// The window-event hook: closing the main window does not end the program.
// Toolkit-free; the shell hands in its window through WindowControl.
//
// Threads: main thread only (the shell calls it from its event loop).
#pragma once

namespace orbilux {

// What the hook may do to the window whose event it handles.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void hide() = 0;      // failures ignored
  virtual void minimize() = 0;  // failures ignored
};

enum class WindowEvent { CloseRequested, Other };

// A close request is cancelled and the window hidden, so the process, its
// tray icon and its scheduler keep running. Where no tray host is present to
// bring a hidden window back, the window is minimised instead: hidden, it
// would be out of the user's reach while the program runs on.
// Returns whether the close is to be cancelled. Every other event is ignored.
bool handle_window_event(WindowControl& window, WindowEvent event, bool tray_host_present);

}  // namespace orbilux
