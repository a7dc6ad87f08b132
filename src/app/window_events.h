// The window-event hook: closing the main window does not end the program.
// Toolkit-free; the shell hands in its window as a ShellWindow.
//
// Threads: main thread only (the shell calls it from its event loop).
#pragma once

#include "shell/shell.h"

namespace orbilux {

// A close request (which the shell has already cancelled) hides the window, so
// the process, its tray icon and its scheduler keep running. Where no tray
// host is present to bring a hidden window back, the window is minimised
// instead: hidden, it would be out of the user's reach while the program runs
// on. For the same reason a hidden window is shown minimised when the tray
// host goes away. `tray_host_present` counts for a close request only.
void handle_window_event(ShellWindow& window, WindowEvent event, bool tray_host_present);

}  // namespace orbilux
