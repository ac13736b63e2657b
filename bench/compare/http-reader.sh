#!/usr/bin/env bash
# The HTTP reader (AVIOReader, read through its AVIOContext as FFmpeg reads it) against the
# curl command: both fetch the same 512 MiB file from one loopback server in the same run. Prints wall time, CPU time and peak memory of each (best of
# RUNS), then "speedup: X" = our throughput / curl's.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
RUNS=${RUNS:-3}
SIZE_MIB=${SIZE_MIB:-512}

BUILD_LOG=$(mktemp)
if ! { [ -f "$BUILD/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release; } >"$BUILD_LOG" 2>&1 ||
   ! cmake --build "$BUILD" --target curl_transfer_serve curl_transfer_fetch -j4 >>"$BUILD_LOG" 2>&1; then
    cat "$BUILD_LOG" >&2
    exit 1
fi
rm -f "$BUILD_LOG"
SERVE="$BUILD/bench/curl_transfer_serve"
FETCH="$BUILD/bench/curl_transfer_fetch"

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$WORK/body.bin"
mkfifo "$WORK/keep-open"
"$SERVE" "$WORK/body.bin" <"$WORK/keep-open" >"$WORK/url" &
SERVER_PID=$!
exec 3>"$WORK/keep-open"
for _ in $(seq 100); do [ -s "$WORK/url" ] && break; sleep 0.05; done
URL=$(head -n1 "$WORK/url")
# Warm the page cache so neither side pays for the first read from disk.
cat "$WORK/body.bin" >/dev/null

# Runs a command under GNU time; prints "wall cpu rss_kib".
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >/dev/null
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/time"
}

best() { sort -n | head -n1; }

ours=()
theirs=()
for _ in $(seq "$RUNS"); do
    ours+=("$(measure "$FETCH" "$URL")")
    theirs+=("$(measure curl -s -o /dev/null "$URL")")
done
OURS=$(printf '%s\n' "${ours[@]}" | best)
THEIRS=$(printf '%s\n' "${theirs[@]}" | best)

report() {
    read -r wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" -v m="$SIZE_MIB" \
        'BEGIN { printf "%-14s %7.2f s wall  %6.2f s CPU  %7.1f MiB peak  %8.1f MiB/s\n", n, w, c, r / 1024, m / (w > 0 ? w : 0.01) }'
}
echo "loopback download of $SIZE_MIB MiB, best of $RUNS"
report "AVIOReader" "$OURS"
report "curl" "$THEIRS"
awk -v a="${OURS%% *}" -v b="${THEIRS%% *}" 'BEGIN { printf "speedup: %.2f\n", (a > 0 ? b / a : 0) }'
