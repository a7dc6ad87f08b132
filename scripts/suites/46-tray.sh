#!/usr/bin/env bash
# The tray icon against real services: every test process starts its own
# private D-Bus session bus (a stand-in tray host's watcher is owned by the
# test) and all run on one Xvfb server without a tray, so nothing touches the
# user's own desktop.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="${ORBILUX_TRAY_BUILD:-$ORBILUX_ROOT/build/asan}"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DORBILUX_SANITIZE=address,undefined -DORBILUX_WERROR=ON \
  || { report tray 0 1; exit 1; }

private_desktop tray || { report tray 0 1; exit 1; }
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# GLib and GTK keep per-process caches that LeakSanitizer cannot tell from
# leaks; the tray itself lives until exit by design.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest tray "$build" -L platform -R "^tray[.]"
