#!/bin/sh
# One test program under memcheck, for run-valgrind.sh: valgrind-one.sh LOG-DIR PROGRAM.
# Leaves LOG-DIR/NAME.ok when it passes; prints the log when it does not. Suppressions for
# third-party libraries' one-time allocations live in tools/valgrind/*.supp.
set -u
logs=$1
prog=$2
name=$(basename "$prog")
here=$(cd "$(dirname "$0")" && pwd)
set --
for s in "$here"/valgrind/*.supp; do
  if [ -f "$s" ]; then set -- "$@" "--suppressions=$s"; fi
done
if valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
     --show-leak-kinds=definite,indirect "$@" "$prog" --gtest_brief=1 >"$logs/$name.log" 2>&1; then
  echo "ok    $name"
  : > "$logs/$name.ok"
else
  echo "FAIL  $name"
  cat "$logs/$name.log"
fi
