#!/usr/bin/env bash
# The search section from the last key press to the first frame showing the results, in the
# program's window under Xvfb (software rendering), against a loopback catalogue whose search
# answers after LATENCY_MS. The floor is the pause the screen waits before asking (300 ms) plus
# the catalogue's own answer to the same request, timed with curl in the same run. Prints the
# median of RUNS of each, then "speedup: X" = (300 ms + curl's answer) / ours; 1 would mean no
# overhead at all.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-9}
LATENCY_MS=${LATENCY_MS:-100}

bench_build "$BUILD" search_latency_bench
export XDG_CACHE_HOME=$BENCH_WORK/cache XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data
mkfifo "$BENCH_WORK/keep-open"
QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
    "$BUILD/bench/search_latency_bench" "$BENCH_WORK" "$RUNS" "$LATENCY_MS" \
    <"$BENCH_WORK/keep-open" >"$BENCH_WORK/search.out" 2>"$BENCH_WORK/search.err" &
BENCH_SERVER_PID=$!
exec 3>"$BENCH_WORK/keep-open"
for _ in $(seq 1200); do grep -q '^ready' "$BENCH_WORK/search.out" && break; sleep 0.05; done
grep -q '^ready' "$BENCH_WORK/search.out" || { cat "$BENCH_WORK/search.out" "$BENCH_WORK/search.err" >&2; exit 1; }

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
ours=$(awk '$1 == "search:" { print $2 }' "$BENCH_WORK/search.out" | median)
answer=$(for _ in $(seq "$RUNS"); do
    curl -s -o /dev/null -w '%{time_total}\n' "$(cat "$BENCH_WORK/url.txt")"
done | median)
floor=$(awk -v a="$answer" 'BEGIN { printf "%.4f", a + 0.300 }')

echo "search, last key press to results on screen, loopback catalogue answering after $LATENCY_MS ms, median of $RUNS"
echo "vezl search screen:                 $ours s"
echo "catalogue answer (curl):            $answer s"
echo "pause + answer:                     $floor s"
awk -v o="$ours" -v f="$floor" 'BEGIN { printf "overhead over pause + answer: %.1f ms\n", (o - f) * 1000 }'
bench_speedup "$floor" "$ours"
