#!/bin/sh
# CI: builds the fuzz targets (clang, `fuzz` preset) and runs the BMP reader target for a short
# while (FUZZ_SECONDS, default 60) from its seed corpus. New inputs go to a scratch folder; a
# crashing input is kept in build/fuzz/artifacts/. Fails when the target finds a fault.
set -eu
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz/fuzz/fuzz_bmp -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work" fuzz/corpus/bmp
