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

tmp=$(mktemp -d /tmp/orbilux-tray-suite.XXXXXX)
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
  XDG_RUNTIME_DIR="$tmp/runtime" GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x720x24 >"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "tray: Xvfb did not start"; report tray 0 1; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")"

# GLib and GTK keep per-process caches that LeakSanitizer cannot tell from
# leaks; the tray itself lives until exit by design.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest tray "$build" -L platform -R "^tray[.]"
