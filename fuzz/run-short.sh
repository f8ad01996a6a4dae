#!/bin/sh
# CI: builds the fuzz targets (clang, `fuzz` preset) and runs each for a short while: the BMP
# reader from its seed corpus for FUZZ_SECONDS (default 60), the polygon walks for half that.
# New inputs go to scratch folders; a crashing input is kept in build/fuzz/artifacts/. Fails when
# a target finds a fault.
set -eu
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bmp" "$work/poly"
build/fuzz/fuzz/fuzz_bmp -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work/bmp" fuzz/corpus/bmp
build/fuzz/fuzz/fuzz_poly -max_total_time="$(( (secs + 1) / 2 ))" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/poly"
