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

# private_desktop SUITE: a temporary folder $tmp (removed at exit) as HOME and the
# XDG config, data, cache and runtime folders, and an Xvfb server of its own
# (stopped at exit) as DISPLAY. Fails when the server does not start.
private_desktop() {
  tmp=$(mktemp -d "/tmp/orbilux-$1-suite.XXXXXX")
  xvfb_pid=""
  trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
    XDG_RUNTIME_DIR="$tmp/runtime"
  Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x720x24 >"$tmp/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
  [[ -s "$tmp/display" ]] || { echo "$1: Xvfb did not start"; return 1; }
  export DISPLAY=":$(head -n 1 "$tmp/display")"
}
