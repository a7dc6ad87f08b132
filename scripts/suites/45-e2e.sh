#!/usr/bin/env bash
# Whole rotations against the local HTTPS archive that end on real desktop
# services: each test starts its own Xvfb or uses keyfile GSettings on a private
# session bus, so nothing touches the user's own desktop.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/asan"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DORBILUX_SANITIZE=address,undefined -DORBILUX_WERROR=ON \
  || { report e2e 0 1; exit 1; }
tmp=$(mktemp -d /tmp/orbilux-e2e-suite.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_SESSION_TYPE WAYLAND_DISPLAY DISPLAY
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest e2e "$build" -L e2e
