#!/usr/bin/env bash
# One home feed load (from load() to the last rail) against a loopback catalogue that answers
# every request after LATENCY_MS, compared with `curl --parallel` fetching the same URLs from
# the same server in the same run. The feed is the first-run feed (no watch history), whose
# requests all go out at once; HISTORY=1 adds two watched films, whose genre look-ups must
# answer before the picked-for-you page can be asked (a second round trip curl does not make).
# Prints the median of RUNS of each, then "speedup: X" = curl's time / ours.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-9}
LATENCY_MS=${LATENCY_MS:-200}
MODE=
[ -n "${HISTORY:-}" ] && MODE=history

bench_build "$BUILD" home_feed_bench
export XDG_CACHE_HOME=$BENCH_WORK/cache XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data
mkfifo "$BENCH_WORK/keep-open"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/home_feed_bench" "$BENCH_WORK" "$RUNS" "$LATENCY_MS" $MODE \
    <"$BENCH_WORK/keep-open" >"$BENCH_WORK/feed.out" 2>"$BENCH_WORK/feed.err" &
BENCH_SERVER_PID=$!
exec 3>"$BENCH_WORK/keep-open"
for _ in $(seq 1200); do grep -q '^ready' "$BENCH_WORK/feed.out" && break; sleep 0.05; done
grep -q '^ready' "$BENCH_WORK/feed.out" || { cat "$BENCH_WORK/feed.out" "$BENCH_WORK/feed.err" >&2; exit 1; }

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
ours=$(awk '$1 == "feed:" { print $2 }' "$BENCH_WORK/feed.out" | median)
count=$(awk '$1 == "urls:" { print $2 }' "$BENCH_WORK/feed.out")
theirs=$(for _ in $(seq "$RUNS"); do
    begin=$EPOCHREALTIME
    curl -s -S --parallel --parallel-immediate --parallel-max 64 -K "$BENCH_WORK/urls.txt" 2>/dev/null
    awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
done | median)

echo "home feed against a loopback catalogue answering after $LATENCY_MS ms, median of $RUNS${MODE:+ (with watch history)}"
grep '^feed:' "$BENCH_WORK/feed.out" | sed -n "1p"
echo "vezl home feed:           $ours s ($count URLs)"
echo "curl --parallel, same URLs: $theirs s"
bench_speedup "$theirs" "$ours"
