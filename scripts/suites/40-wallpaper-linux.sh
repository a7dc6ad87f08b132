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

private_desktop wallpaper-linux || { report wallpaper-linux 0 1; exit 1; }
export GSETTINGS_BACKEND=keyfile
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_SESSION_TYPE WAYLAND_DISPLAY

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
dbus-run-session -- bash -c '. "$1"; run_ctest wallpaper-linux "$2" -L platform -R "^wallpaper_linux[.]"' _ \
  "$ORBILUX_ROOT/scripts/lib.sh" "$build"
