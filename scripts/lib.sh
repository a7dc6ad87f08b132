# Shared helpers for the scripts. Source it: . "$(dirname "$0")/lib.sh"
ORBILUX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORBILUX_JOBS="${ORBILUX_JOBS:-$(nproc)}"

# configure_build DIR [cmake args...]: configure (once) and build a tree with Ninja.
configure_build() {
  local dir="$1"; shift
  cmake -S "$ORBILUX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$ORBILUX_JOBS" || return 1
}

# report SUITE PASSED FAILED: records one suite's counts for scripts/test's closing line.
report() {
  echo "$1 $2 $3" >>"${ORBILUX_RESULTS:-/dev/null}"
  echo "--- suite $1: $2 passed, $3 failed"
}

# run_ctest SUITE BUILD_DIR [ctest args...]: runs CTest and reports its counts.
run_ctest() {
  local suite="$1" dir="$2"; shift 2
  local log; log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$ORBILUX_JOBS" "$@" 2>&1 | tee "$log"
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ -z "$line" ]]; then
    report "$suite" 0 1
    return 1
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  report "$suite" $((total - failed)) "$failed"
  [[ "$failed" -eq 0 ]]
}
