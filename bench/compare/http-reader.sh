#!/usr/bin/env bash
# The HTTP reader (AVIOReader, read through its AVIOContext as FFmpeg reads it) against the
# curl command: both fetch the same 512 MiB file from one loopback server in the same run.
# Prints each one's transfer time and throughput (the download alone: curl's own time_total, and
# the reader's time from open to the last byte, without loading FFmpeg's libraries) beside the
# whole process's wall time, CPU time and peak memory (median of RUNS), then "speedup: X" = our
# throughput / curl's. Before it, each side's CPU less its start-up CPU (a run that loads the same
# libraries and transfers nothing: FFmpeg's libraries weigh on ours, not on the reader).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-9}
SIZE_MIB=${SIZE_MIB:-512}

bench_build "$BUILD" loopback_file_serve http_reader_bench
bench_serve_body "$SIZE_MIB" "$BUILD/bench/loopback_file_serve"
BENCH_START_OURS="$BUILD/bench/http_reader_bench --start-only"
bench_download_compare AVIOReader "$SIZE_MIB" "$RUNS" "$BUILD/bench/http_reader_bench"
