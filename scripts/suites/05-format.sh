#!/usr/bin/env bash
# Every C++ file in the tree against .clang-format, as one check: each file that
# differs is shown with its difference, and any difference fails the check.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$ORBILUX_ROOT" || { report format 0 1; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
differ=0
for f in "${files[@]}"; do
  diff -u --label "$f" --label "$f (formatted)" "$f" <(clang-format --style=file "$f") || differ=$((differ + 1))
done
echo "format: ${#files[@]} files checked, $differ differ from .clang-format"
if [[ $differ -eq 0 ]]; then report format 1 0; else report format 0 1; exit 1; fi
