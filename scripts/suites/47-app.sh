#!/usr/bin/env bash
# The real program end to end: the e2e build (test hooks on) started under its
# own Xvfb servers on a private D-Bus session against the local HTTPS archive,
# its page driven through WebKitWebDriver; and the shell's bridge protocol.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/app"
# Only what this suite runs: the other test binaries are built (with sanitizers)
# by their own suites.
cmake -S "$ORBILUX_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBILUX_TEST_HOOKS=ON \
  -DORBILUX_WERROR=ON >/dev/null || { report app 0 1; exit 1; }
cmake --build "$build" -j "$ORBILUX_JOBS" --target orbilux orbilux_app_tests orbilux_shell_tests \
  || { report app 0 1; exit 1; }
tmp=$(mktemp -d /tmp/orbilux-app-suite.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_SESSION_TYPE WAYLAND_DISPLAY DISPLAY
# Each test runs a whole program with its web processes: a few at a time.
ORBILUX_JOBS=$(( ORBILUX_JOBS < 3 ? ORBILUX_JOBS : 3 )) run_ctest app "$build" -L app
