#!/usr/bin/env bash
# Runs one fuzz target briefly: seeds a corpus from the real fixtures of its
# format (when there are any) and fails on any crash, hang or leak report.
set -euo pipefail
target=$1 corpus=$2 seeds=$3 seconds=$4
mkdir -p "$corpus"
if [ -d "$seeds" ]; then
  find "$seeds" -type f -size -256k -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
fi
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=0 "$corpus"
