#!/usr/bin/env bash
# The Linux wallpaper setter against real services: GSettings with the keyfile
# backend, the real xfconfd and a stand-in Plasma shell on private D-Bus session
# buses, and Xvfb servers with two RandR monitors. Each test process starts its
# own bus and X servers; the session here keeps everything off the user's own.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="${ORBILUX_WALLPAPER_BUILD:-$ORBILUX_ROOT/build/asan}"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DORBILUX_SANITIZE=address,undefined -DORBILUX_WERROR=ON \
  || { report wallpaper-linux 0 1; exit 1; }

tmp=$(mktemp -d /tmp/orbilux-wallpaper-suite.XXXXXX)
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
  XDG_RUNTIME_DIR="$tmp/runtime" GSETTINGS_BACKEND=keyfile
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY

Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x720x24 >"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "wallpaper-linux: Xvfb did not start"; report wallpaper-linux 0 1; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
dbus-run-session -- bash -c '. "$1"; run_ctest wallpaper-linux "$2" -L platform -R "^wallpaper_linux[.]"' _ \
  "$ORBILUX_ROOT/scripts/lib.sh" "$build"
