#!/usr/bin/env bash
# CurlTransfer against the curl command: both download the same 256 MiB body from one
# loopback server in the same run. Prints wall time, CPU time and peak memory of each (median of
# RUNS), each side's CPU less its start-up CPU (a run that transfers nothing), then "speedup: X" =
# our throughput / curl's.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
# 21 runs a side: a 256 MiB loopback transfer lasts about 0.15 s, and single runs of the same
# binary spread by 10 % or more on a virtual machine, so a median of 9 still wanders by ±5 %.
RUNS=${RUNS:-21}
SIZE_MIB=${SIZE_MIB:-256}

bench_build "$BUILD" loopback_file_serve curl_transfer_fetch
bench_serve_body "$SIZE_MIB" "$BUILD/bench/loopback_file_serve"
BENCH_START_OURS="$BUILD/bench/curl_transfer_fetch --start-only"
bench_download_compare CurlTransfer "$SIZE_MIB" "$RUNS" "$BUILD/bench/curl_transfer_fetch"
