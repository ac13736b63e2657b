#!/usr/bin/env bash
# The loopback HLS server against a plain loopback file server, both fetched by curl in the same
# run: 1 GiB of cached segments (COUNT segments of SEG_MIB MiB, one curl call over one
# keep-alive connection) from our server, and the same bytes as COUNT fetches of one SEG_MIB MiB
# file from bench/loopback_file_serve. Prints transfer time, CPU and peak memory of each curl
# (median of RUNS), then "speedup: X" = our throughput / the file server's.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-5}
SEG_MIB=${SEG_MIB:-64}
COUNT=${COUNT:-16}

bench_build "$BUILD" loopback_file_serve hls_serve_bench
bench_serve_body "$SEG_MIB" "$BUILD/bench/loopback_file_serve"
FILE_URL=$BENCH_URL

# Our server over the same body, as COUNT stored segments.
mkfifo "$BENCH_WORK/keep-ours"
"$BUILD/bench/hls_serve_bench" "$BENCH_WORK/body.bin" "$COUNT" "$BENCH_WORK/ours" <"$BENCH_WORK/keep-ours" >"$BENCH_WORK/ours-url" 2>/dev/null &
OURS_PID=$!
exec 4>"$BENCH_WORK/keep-ours"
trap 'exec 4>&-; wait "$OURS_PID" 2>/dev/null || true; bench_cleanup' EXIT
for _ in $(seq 100); do [ -s "$BENCH_WORK/ours-url" ] && break; sleep 0.05; done
BASE=$(head -n1 "$BENCH_WORK/ours-url")

ours_args=() theirs_args=()
for k in $(seq 0 $((COUNT - 1))); do
    ours_args+=(-o /dev/null "${BASE}seg$k.mp4")
    theirs_args+=(-o /dev/null "$FILE_URL")
done
fetch() { curl -s -f -w 'transfer: %{time_total}\n' "$@" | awk '{ t += $2 } END { printf "transfer: %.3f s\n", t }'; }

ours_runs=() theirs_runs=()
for _ in $(seq "$RUNS"); do
    ours_runs+=("$(bench_measure bash -c "$(declare -f fetch); fetch \"\$@\"" _ "${ours_args[@]}")")
    theirs_runs+=("$(bench_measure bash -c "$(declare -f fetch); fetch \"\$@\"" _ "${theirs_args[@]}")")
done
ours=$(printf '%s\n' "${ours_runs[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
theirs=$(printf '%s\n' "${theirs_runs[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
total_mib=$((SEG_MIB * COUNT))
echo "loopback fetch of $total_mib MiB in $COUNT segments by curl, median of $RUNS"
bench_report_download HLSLocalServer "$ours" "$total_mib"
bench_report_download file-server "$theirs" "$total_mib"
bench_speedup "${theirs%% *}" "${ours%% *}"
