#!/usr/bin/env bash
# A page of 40 posters (each a different 500 x 750 JPEG on loopback) in 152 x 228 cells: the
# application's poster cards against a plain QML GridView of Image elements loading the same
# URLs, both under one Xvfb server in the same run, alternately, RUNS times each. The time runs
# from showing the page until a frame with every poster painted is presented. Three figures:
#   first showing   (cold: nothing cached)
#   second showing  (the page shown again in the same process)
#   next process    (ours with the disk cache the first process filled; the plain grid has none)
# Prints the medians, then "speedup: X" = the plain grid's first showing / ours.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-7}

if [ -z "${POSTER_GRID_INNER:-}" ]; then
    bench_build "$BUILD" poster_grid_bench
    exec env POSTER_GRID_INNER=1 BUILD="$BUILD" RUNS="$RUNS" \
        xvfb-run -a -s "-screen 0 1400x1300x24 -nolisten tcp" bash "$0"
fi
export XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data XDG_CACHE_HOME=$BENCH_WORK/cache
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
field() { awk -v k="$1:" '$1 == k { print $2 }'; }

: >"$BENCH_WORK/ours" ; : >"$BENCH_WORK/plain" ; : >"$BENCH_WORK/warm"
for n in $(seq "$RUNS"); do
    rm -rf "$BENCH_WORK/images"
    "$BUILD/bench/poster_grid_bench" ours "$BENCH_WORK/images" >>"$BENCH_WORK/ours"
    "$BUILD/bench/poster_grid_bench" plain >>"$BENCH_WORK/plain"
    "$BUILD/bench/poster_grid_bench" ours "$BENCH_WORK/images" | field first >>"$BENCH_WORK/warm"
done
of=$(field first <"$BENCH_WORK/ours" | median)
os=$(field second <"$BENCH_WORK/ours" | median)
ow=$(median <"$BENCH_WORK/warm")
pf=$(field first <"$BENCH_WORK/plain" | median)
ps=$(field second <"$BENCH_WORK/plain" | median)
echo "40 posters painted under Xvfb (software scene graph), median of $RUNS"
echo "first showing:   vezl $of s   plain GridView $pf s   ratio $(bench_speedup "$pf" "$of" | cut -d' ' -f2)"
echo "second showing:  vezl $os s   plain GridView $ps s   ratio $(bench_speedup "$ps" "$os" | cut -d' ' -f2)"
echo "next process:    vezl $ow s (disk cache)   plain GridView $pf s (downloads again)   ratio $(bench_speedup "$pf" "$ow" | cut -d' ' -f2)"
bench_speedup "$pf" "$of"
