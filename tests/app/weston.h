// Test support: a Wayland desktop for one test's environment. Weston on its
// headless backend (no screen, no input), with Xwayland when asked, its socket
// in a runtime folder of the environment's own; what it shows is read back
// through its debug protocol (weston-debug's scene graph). Test code only,
// used from the test's own thread.
#pragma once

#include <memory>
#include <string>

#include "app_harness.h"

namespace orbilux::app_test {

class Weston {
 public:
  // Starts Weston and waits until it takes clients (and, with `xwayland`,
  // until it listens for X11 clients).
  Weston(AppEnvironment& env, bool xwayland);

  const std::string& socket() const { return socket_; }
  // The Xwayland display (":N"); empty without Xwayland.
  const std::string& xwayland_display() const { return xwayland_display_; }

  // Puts the program onto this desktop: a Wayland session of the desktop
  // `desktop` (XDG_CURRENT_DESKTOP), the window on Wayland, or on Xwayland
  // when Weston runs it (the Wayland display is set either way, as a
  // compositor sets it for every program it runs). With no input to click
  // with, SIGUSR1 closes the program's window as its close button does.
  void enter(AppEnvironment& env, const std::string& desktop) const;

  // Whether Weston shows a top-level window titled `title`, of a Wayland or an
  // Xwayland client (a minimised window is in none of the layers it draws);
  // false when the scene graph cannot be read.
  bool shows(const std::string& title) const;

 private:
  AppEnvironment& env_;
  std::string runtime_dir_;
  std::string socket_;
  std::string xwayland_display_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace orbilux::app_test
