#!/usr/bin/env bash
# Start-up to the first frame: the program (vezl) against the smallest Qt Quick program that
# opens one empty window, both under the same Xvfb server in the same run, alternately, RUNS
# times each. The time runs from just before exec to the first frame the window presents (the
# program prints it when VEZL_REPORT_FIRST_FRAME is set). Prints the median of each, then
# "speedup: X" = the empty window's time / ours.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-9}

if [ -z "${APP_START_INNER:-}" ]; then
    bench_build "$BUILD" vezl min_quick_window
    exec env APP_START_INNER=1 BUILD="$BUILD" RUNS="$RUNS" \
        xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" bash "$0"
fi

# A fresh, private configuration, data and cache home: nothing of the user's is read or written.
export XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data XDG_CACHE_HOME=$BENCH_WORK/cache
export VEZL_REPORT_FIRST_FRAME=1 QT_QPA_PLATFORM=xcb

# start_ms COMMAND...: milliseconds from just before exec to the first frame.
start_ms() {
    local begin out
    begin=$EPOCHREALTIME
    out=$("$@" 2>&1 >/dev/null | awk '$1 == "first-frame" { print $2 }')
    [ -n "$out" ] || { echo "no first frame from $1" >&2; return 1; }
    awk -v a="$begin" -v b="$out" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }

# One unmeasured start of each fills the page cache.
start_ms "$BUILD/vezl" >/dev/null
start_ms "$BUILD/bench/min_quick_window" >/dev/null
ours=() theirs=()
for _ in $(seq "$RUNS"); do
    ours+=("$(start_ms "$BUILD/vezl")")
    theirs+=("$(start_ms "$BUILD/bench/min_quick_window")")
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
echo "start to first frame under Xvfb, median of $RUNS"
echo "vezl (main window):      $o ms"
echo "empty Qt Quick window:   $t ms"
bench_speedup "$t" "$o"
