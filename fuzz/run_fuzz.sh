#!/usr/bin/env bash
# Runs one fuzz target briefly: seeds a corpus from the real fixtures of its
# format (when there are any) and fails on any crash, hang or leak report.
# It runs for the seconds given, and then on until it has made at least
# ZM_FUZZ_MIN_RUNS executions [20000]; its last line gives the figure.
set -euo pipefail
target=$1 corpus=$2 seeds=$3 seconds=$4
least=${ZM_FUZZ_MIN_RUNS:-20000}
mkdir -p "$corpus"
if [ -d "$seeds" ]; then
  find "$seeds" -type f -size -256k -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$SECONDS
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" 2>&1 | tee "$log"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
runs=${runs:-0}
if [ "$runs" -lt "$least" ]; then
  "$target" -runs=$((least - runs)) -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" 2>&1 | tee "$log"
  more=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  runs=$((runs + ${more:-0}))
fi
echo "fuzz $(basename "$target"): $runs executions in $((SECONDS - started)) s"
