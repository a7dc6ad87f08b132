# Shared helpers for the scripts. Source it: . "$(dirname "$0")/lib.sh"
ORBILUX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORBILUX_JOBS="${ORBILUX_JOBS:-$(nproc)}"

# configure_build DIR [cmake args...]: configure (once) and build a tree with Ninja.
configure_build() {
  local dir="$1"; shift
  cmake -S "$ORBILUX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$ORBILUX_JOBS" || return 1
}

# The benchmark builds, shared by scripts/bench, scripts/bench-soak and the suite
# that checks in CI that they still build.
# build_bench DIR: the benchmarks in Release (every target).
build_bench() {
  configure_build "$1" -DCMAKE_BUILD_TYPE=Release -DORBILUX_BENCH=ON -DORBILUX_TESTS=OFF
}
# build_soak_bench DIR: the soak benchmark and the end-to-end build of the program it drives.
build_soak_bench() {
  cmake -S "$ORBILUX_ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBILUX_BENCH=ON -DORBILUX_TESTS=OFF \
    -DORBILUX_TEST_HOOKS=ON >/dev/null || return 1
  cmake --build "$1" -j "$ORBILUX_JOBS" --target orbilux_soak_bench
}

# report SUITE PASSED FAILED: records one suite's counts for scripts/test's closing line.
report() {
  echo "$1 $2 $3" >>"${ORBILUX_RESULTS:-/dev/null}"
  echo "--- suite $1: $2 passed, $3 failed"
}

# run_ctest SUITE BUILD_DIR [ctest args...]: runs CTest and reports its counts,
# taken from its JUnit file; skipped and disabled tests count as neither. CTest's
# exit status has the last word: a test it could not run is only "skipped" in
# the file, so a non-zero status with no failure there still counts as one.
run_ctest() {
  local suite="$1" dir="$2"; shift 2
  local junit; junit=$(mktemp -d)/ctest.xml
  local status=0
  ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" -j "$ORBILUX_JOBS" "$@" 2>&1 || status=$?
  local head tests failures skipped disabled passed
  head=$(sed -n '/<testsuite/,/>/p' "$junit" 2>/dev/null | tr -d '\n')
  rm -rf "$(dirname "$junit")"
  attr() { sed -nE "s/.*[[:space:]]$1=\"([0-9]+)\".*/\1/p" <<<"$head"; }
  tests=$(attr tests); failures=$(attr failures); skipped=$(attr skipped); disabled=$(attr disabled)
  if [[ -z "$tests" || -z "$failures" ]]; then
    echo "$suite: CTest wrote no results (exit status $status)"
    report "$suite" 0 1
    return 1
  fi
  passed=$((tests - failures - ${skipped:-0} - ${disabled:-0}))
  if [[ "$status" -ne 0 && "$failures" -eq 0 ]]; then
    echo "$suite: CTest exited with status $status"
    failures=1
  fi
  report "$suite" "$passed" "$failures"
  [[ "$status" -eq 0 && "$failures" -eq 0 ]]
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
