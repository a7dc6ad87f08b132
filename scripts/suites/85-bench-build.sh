#!/usr/bin/env bash
# Builds (never runs) what scripts/bench and scripts/bench-soak build, the same
# way and into the same folders, so a benchmark that no longer builds shows here.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
if build_bench "$ORBILUX_ROOT/build/bench" && build_soak_bench "$ORBILUX_ROOT/build/bench-soak"; then
  report bench-build 1 0
else
  report bench-build 0 1
  exit 1
fi
