#!/usr/bin/env bash
# Builds (never runs) every benchmark that scripts/bench and scripts/bench-soak
# build, configured as scripts/bench-soak configures its folder (tests off), so
# a benchmark that no longer builds from a fresh clone shows here. One Release
# build of the program serves all of them; scripts/bench's own folder differs
# only in the test-hook setting.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/bench-soak"
if build_soak_bench "$build" && cmake --build "$build" -j "$ORBILUX_JOBS"; then
  report bench-build 1 0
else
  report bench-build 0 1
  exit 1
fi
