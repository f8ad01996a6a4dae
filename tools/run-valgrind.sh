#!/bin/sh
# Runs every test program of a build under valgrind memcheck; fails on any error or leak.
# Usage: tools/run-valgrind.sh [build-dir]   (default build/default, built beforehand)
# Programs run in parallel (VALGRIND_JOBS, default the number of processors); the log of each
# program that fails is printed.
set -eu
build=${1:-build/default}
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 1; }
jobs=${VALGRIND_JOBS:-$(nproc 2>/dev/null || echo 2)}
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for t in "$build"/tests/test_* "$build"/tests/itest_*; do
  if [ -x "$t" ] && [ -f "$t" ]; then printf '%s\n' "$t"; fi
done > "$logs/list"
xargs -P "$jobs" -n 1 "$here/valgrind-one.sh" "$logs" < "$logs/list" || true
total=$(wc -l < "$logs/list")
passed=$(find "$logs" -name '*.ok' | wc -l)
failed=$((total - passed))
echo "$total test programs under memcheck, $failed with errors or leaks"
[ "$failed" -eq 0 ]
