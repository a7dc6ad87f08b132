#!/usr/bin/env bash
# The portable core's unit tests under AddressSanitizer and UBSan.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/asan"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DORBILUX_SANITIZE=address,undefined -DORBILUX_WERROR=ON \
  || { report core 0 1; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest core "$build" -LE 'platform|e2e'
