#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a corpus folder of its own.
# usage: run-fuzzer.sh BINARY SECONDS CORPUS_DIR
set -euo pipefail
bin=$1 seconds=$2 corpus=$3
if [ ! -x "$bin" ]; then
    echo "fuzzer $bin was not built (the clang fuzz build is missing)" >&2
    exit 1
fi
mkdir -p "$corpus"
seeds="$(dirname "$0")/../fuzz-seeds/$(basename "$bin")"
args=("$corpus")
[ -d "$seeds" ] && args+=("$seeds")
exec "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="$corpus/" "${args[@]}"
