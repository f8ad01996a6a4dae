#!/bin/sh
# Runs every benchmark program on one core, medians of REPS repetitions run in random interleaved
# order (so a slow spell of the machine hits ours, the floor and the peer alike), one JSON file per
# program in OUT, then prints the ratio table (bench/ratios.py). Ratios are taken inside one run.
#   bench/run-pinned.sh [build dir] [core] [out dir]
set -e
BUILD=${1:-build/bench}
CORE=${2:-3}
OUT=${3:-$BUILD/results}
REPS=${REPS:-5}
mkdir -p "$OUT"
for prog in bench_markers bench_font bench_quant bench_poly bench_image; do
    exe="$BUILD/bench/$prog"
    [ -x "$exe" ] || continue
    taskset -c "$CORE" "$exe" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.1 --benchmark_out="$OUT/$prog.json" --benchmark_out_format=json >/dev/null
done
python3 "$(dirname "$0")/ratios.py" "$OUT"
