#!/usr/bin/env bash
# The HTTP reader (AVIOReader, read through its AVIOContext as FFmpeg reads it) against the
# curl command: both fetch the same 512 MiB file from one loopback server in the same run.
# Prints wall time, CPU time and peak memory of each (best of RUNS), then "speedup: X" = our
# throughput / curl's.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-3}
SIZE_MIB=${SIZE_MIB:-512}

bench_build "$BUILD" http_reader_bench
bench_serve_body "$SIZE_MIB" "$BUILD/bench/http_reader_bench" serve
bench_download_compare AVIOReader "$SIZE_MIB" "$RUNS" "$BUILD/bench/http_reader_bench" read
