#!/usr/bin/env bash
# A title page from the click on its poster on the home page to the first frame that shows the
# page's header with its backdrop painted, in the program's window under Xvfb (software
# rendering), against a loopback catalogue whose title pages and pictures answer after
# LATENCY_MS. The floor is the catalogue's own answer to the same detail request plus the
# backdrop, fetched one after the other with curl in the same run (the page cannot ask for the
# picture before the page's record names it). Prints the median of RUNS of each, then
# "speedup: X" = floor / ours; 1 would mean no overhead at all.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-9}
LATENCY_MS=${LATENCY_MS:-100}

bench_build "$BUILD" detail_open_bench
export XDG_CACHE_HOME=$BENCH_WORK/cache XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data
mkfifo "$BENCH_WORK/keep-open"
QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software xvfb-run -a -s "-screen 0 1400x1400x24 -nolisten tcp" \
    "$BUILD/bench/detail_open_bench" "$BENCH_WORK" "$RUNS" "$LATENCY_MS" \
    <"$BENCH_WORK/keep-open" >"$BENCH_WORK/open.out" 2>"$BENCH_WORK/open.err" &
BENCH_SERVER_PID=$!
exec 3>"$BENCH_WORK/keep-open"
# Closing its input ends the bench, and xvfb-run then stops its X server (killed instead,
# xvfb-run would leave the server running).
stop_bench() {
    exec 3>&-
    for _ in $(seq 100); do kill -0 "$BENCH_SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    bench_cleanup
}
trap stop_bench EXIT
for _ in $(seq 1200); do grep -q '^ready' "$BENCH_WORK/open.out" && break; sleep 0.05; done
grep -q '^ready' "$BENCH_WORK/open.out" || { cat "$BENCH_WORK/open.out" "$BENCH_WORK/open.err" >&2; exit 1; }

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
ours=$(awk '$1 == "open:" { print $2 }' "$BENCH_WORK/open.out" | median)
detail_url=$(sed -n 1p "$BENCH_WORK/urls.txt")
image_url=$(sed -n 2p "$BENCH_WORK/urls.txt")
floor=$(for _ in $(seq "$RUNS"); do
    a=$(curl -s -o /dev/null -w '%{time_total}' "$detail_url")
    b=$(curl -s -o /dev/null -w '%{time_total}' "$image_url")
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a + b }'
done | median)

echo "title page, click on a poster to its header painted with the backdrop, loopback catalogue answering after $LATENCY_MS ms, median of $RUNS"
echo "vezl title page:                       $ours s"
echo "detail answer + backdrop (curl):       $floor s"
awk -v o="$ours" -v f="$floor" 'BEGIN { printf "overhead over the two answers: %.1f ms\n", (o - f) * 1000 }'
bench_speedup "$floor" "$ours"
