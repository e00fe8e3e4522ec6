#!/usr/bin/env bash
# Runs one fuzz target briefly: seeds a corpus from the real fixtures of its
# format (when there are any) and fails on any crash, hang or leak report.
set -euo pipefail
target=$1 corpus=$2 seeds=$3 seconds=$4
mkdir -p "$corpus"
if [ -d "$seeds" ]; then
  find "$seeds" -type f -size -256k -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
fi
# The formats without vendored samples are seeded by the real tools.
seed_dir=$(mktemp -d)
trap 'rm -rf "$seed_dir"' EXIT
mkdir -p "$seed_dir/src/DOCS"
printf 'hello world\n' >"$seed_dir/src/README.TXT"
seq 1 300 >"$seed_dir/src/DOCS/NUMBERS.TXT"
case "${ZM_FUZZ_FORMAT:-}" in
  sevenzip)
    (cd "$seed_dir/src" && 7z a -bd ../seed.7z . >/dev/null 2>&1 &&
      7z a -bd -mhc=off ../seed-plain.7z . >/dev/null 2>&1) || true ;;
  tar)
    (cd "$seed_dir/src" && tar -cf ../seed.tar . && tar -czf ../seed.tgz . &&
      tar -cJf ../seed.txz . && tar -cjf ../seed.tbz .) 2>/dev/null || true ;;
esac
find "$seed_dir" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=0 "$corpus"
