#!/usr/bin/env bash
# The Windows layer: cross-compiled with mingw-w64 and its one test binary run
# under Wine (a persistent wineserver, so the system services start only once).
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
build="$ORBILUX_ROOT/build/windows"
configure_build "$build" -DCMAKE_TOOLCHAIN_FILE="$ORBILUX_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DORBILUX_WERROR=ON || { report windows 0 1; exit 1; }

export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts: nothing here needs .NET or MSHTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p || { report windows 0 1; exit 1; }
trap 'wineserver -k 2>/dev/null' EXIT
# Creates or updates the prefix and starts Wine's services with their output
# detached: a service started by the test binary would keep its output open.
timeout 300 wine wineboot -u >/dev/null 2>&1 || { echo "windows: wineboot failed"; report windows 0 1; exit 1; }

log=$(mktemp)
timeout 600 wine "$build/orbilux_windows_tests.exe" >"$log" 2>&1
grep -v '^wine: ' "$log"
passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -n 1)
rm -f "$log"
if [[ -z "$passed" && -z "$failed" ]]; then
  echo "windows: the test binary ended without a summary"
  report windows 0 1
  exit 1
fi
report windows "${passed:-0}" "${failed:-0}"
[[ "${failed:-0}" -eq 0 ]]
