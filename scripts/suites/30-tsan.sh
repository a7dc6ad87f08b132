#!/usr/bin/env bash
# The concurrency tests of the core (every test whose name holds "Concurrency")
# under ThreadSanitizer: data races and lock-order inversions fail the run.
# Debug like the core suite: optimised builds bring -Warray-bounds false alarms.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/tsan"
cmake -S "$ORBILUX_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORBILUX_SANITIZE=thread -DORBILUX_WERROR=ON >/dev/null \
  && cmake --build "$build" -j "$ORBILUX_JOBS" --target orbilux_unit_tests \
  || { report tsan 0 1; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4"
run_ctest tsan "$build" -R 'Concurrency' --timeout 300
