#!/bin/sh
# Runs every test program of a build under valgrind memcheck; fails on any error or leak.
# Usage: tools/run-valgrind.sh [build-dir]   (default build/default, built beforehand)
set -eu
build=${1:-build/default}
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 1; }
status=0
ran=0
failed=0
for t in "$build"/tests/test_* "$build"/tests/itest_*; do
  [ -x "$t" ] || continue
  log=$(mktemp)
  if valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --show-leak-kinds=definite,indirect "$t" --gtest_brief=1 >"$log" 2>&1; then
    echo "ok    $(basename "$t")"
  else
    echo "FAIL  $(basename "$t")"; cat "$log"; status=1; failed=$((failed + 1))
  fi
  ran=$((ran + 1))
  rm -f "$log"
done
echo "$ran test programs under memcheck, $failed with errors or leaks"
exit $status
