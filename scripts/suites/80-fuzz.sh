#!/usr/bin/env bash
# A short smoke run of every fuzz target (ORBILUX_FUZZ_SECONDS, default 20 each).
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
passed=0; failed=0
for t in $("$ORBILUX_ROOT/scripts/fuzz" --list); do
  if "$ORBILUX_ROOT/scripts/fuzz" "$t" "${ORBILUX_FUZZ_SECONDS:-20}" >"/tmp/orbilux-fuzz-$t.log" 2>&1; then
    passed=$((passed + 1)); echo "fuzz $t: ok"
  else
    failed=$((failed + 1)); echo "fuzz $t: FAILED"; tail -n 60 "/tmp/orbilux-fuzz-$t.log"
  fi
done
report fuzz "$passed" "$failed"
[[ $failed -eq 0 ]]
