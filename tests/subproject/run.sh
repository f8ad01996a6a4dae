#!/bin/sh
# Configures, builds and runs a parent project that adds the library with add_subdirectory,
# with GoogleTest hidden from it.
set -eu
src_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$here" -B "$work" -DQZGUI_SOURCE_DIR="$src_dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work.log" 2>&1 ||
  { cat "$work.log"; rm -f "$work.log"; exit 1; }
rm -f "$work.log"
cmake --build "$work" --target parent -j 4 >/dev/null
"$work/parent"
