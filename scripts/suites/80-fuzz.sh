#!/usr/bin/env bash
# A short smoke run of every fuzz target (ORBILUX_FUZZ_SECONDS, default 20 each):
# built once, then run side by side, half as many at a time as there are jobs.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
"$ORBILUX_ROOT/scripts/fuzz" --build || { report fuzz 0 1; exit 1; }
logs=$(mktemp -d /tmp/orbilux-fuzz.XXXXXX)
trap 'rm -rf "$logs"' EXIT
at_once=$(( ORBILUX_JOBS / 2 > 0 ? ORBILUX_JOBS / 2 : 1 ))
for t in $("$ORBILUX_ROOT/scripts/fuzz" --list); do
  while (( $(jobs -rp | wc -l) >= at_once )); do wait -n; done
  ( ORBILUX_FUZZ_PREBUILT=1 "$ORBILUX_ROOT/scripts/fuzz" "$t" "${ORBILUX_FUZZ_SECONDS:-20}" >"$logs/$t.log" 2>&1
    echo $? >"$logs/$t.rc" ) &
done
wait
passed=0; failed=0
for t in $("$ORBILUX_ROOT/scripts/fuzz" --list); do
  if [[ "$(cat "$logs/$t.rc" 2>/dev/null)" == 0 ]]; then
    passed=$((passed + 1)); echo "fuzz $t: ok"
  else
    failed=$((failed + 1)); echo "fuzz $t: FAILED"; tail -n 60 "$logs/$t.log"
  fi
done
report fuzz "$passed" "$failed"
[[ $failed -eq 0 ]]
