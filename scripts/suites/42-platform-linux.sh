#!/usr/bin/env bash
# Opening links and revealing files on Linux against real services: GIO's
# handler lookup over test desktop entries and a private dbus-daemon with a
# stand-in file manager. Each test process makes its own folders and bus.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="${ORBILUX_PLATFORM_BUILD:-$ORBILUX_ROOT/build/asan}"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DORBILUX_SANITIZE=address,undefined -DORBILUX_WERROR=ON \
  || { report platform-linux 0 1; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest platform-linux "$build" -L platform -R "^platform_linux[.]"
