#!/usr/bin/env bash
# Page tests: ui/ in headless Chromium (Debian's build) through playwright-core, under node's
# own test runner. Installs the pinned node packages with `npm ci` when they are missing or
# do not match ui/package-lock.json.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
ui="$ORBILUX_ROOT/ui"

lock_sum=$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)
stamp="$ui/node_modules/.orbilux-lock.sha256"
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
  echo "page: npm ci"
  if ! (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error); then
    report page 0 1
    exit 1
  fi
  echo "$lock_sum" >"$stamp"
fi

log=$(mktemp)
(cd "$ui" && node --test --test-reporter=tap tests/*.test.js) 2>&1 | tee "$log"
passed=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$log" | tail -n 1)
failed=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$log" | tail -n 1)
rm -f "$log"
if [[ -z "$passed" || -z "$failed" ]]; then
  report page 0 1
  exit 1
fi
report page "$passed" "$failed"
[[ "$failed" -eq 0 ]]
