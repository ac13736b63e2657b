#!/usr/bin/env bash
# Playing in the window: SPAN s (default 60) of a 1080p30 H.264 + AAC MKV pasted into the real
# program's window (bench_window_play: the program's application object, QML and player page)
# under Xvfb with software OpenGL, against mpv playing the same file on the same display with
# its fastest output that starts there (`--vo=gpu`, else `--vo=x11`), `--ao=null`, alternately,
# RUNS times. Both are timed as whole processes (CPU seconds and peak RSS); ours also prints the
# CPU of the play alone, the frames it drew against the pictures the video gave it, and its
# busiest threads (where the time goes). Ends with
# "speedup: X" = mpv's CPU / ours (goal: at least 0.5, and our peak RSS at most 1.5 x mpv's).
# usage: bench/compare/window-play.sh   (BUILD, RUNS, SPAN, MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-5}
SPAN=${SPAN:-60}
media=${MEDIA_DIR:-$BUILD/bench-media}

if [ -z "${WINDOW_PLAY_INNER:-}" ]; then
    bench_build "$BUILD" bench_window_play
    exec env WINDOW_PLAY_INNER=1 BUILD="$BUILD" RUNS="$RUNS" SPAN="$SPAN" MEDIA_DIR="$media" \
        xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0"
fi

input=$(bench_h264_window "$media")
cat "$input" >/dev/null
url=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).resolve().as_uri())' "$input")
# A fresh, private configuration, data and cache home: nothing of the user's is read or written.
export XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data XDG_CACHE_HOME=$BENCH_WORK/cache
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

# mpv's fastest output that starts on this display.
vo=x11
if mpv --no-config --really-quiet --vo=gpu --ao=null --frames=5 "$input" >/dev/null 2>&1; then vo=gpu; fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; mpv output --vo=$vo"

ours=() theirs=() plays=()
for _ in $(seq "$RUNS"); do
    ours+=("$(bench_measure "$BUILD/bench/bench_window_play" play "$SPAN" "$url")")
    cp "$BENCH_WORK/out" "$BENCH_WORK/ours-last.txt"
    plays+=("$(sed -n 's/^play_cpu=\([0-9.]*\) frames=\([0-9]*\) pictures=\([0-9]*\).*/\1 \2 \3/p' "$BENCH_WORK/out")")
    theirs+=("$(bench_measure mpv --no-config --really-quiet --vo="$vo" --ao=null --length="$SPAN" "$input")")
done
# Median by CPU time (the third field).
median() { printf '%s\n' "$@" | sort -k3,3n | sed -n "$((($# + 1) / 2))p"; }
o=$(median "${ours[@]}")
t=$(median "${theirs[@]}")
report() {
    local _ wall cpu rss
    read -r _ wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" -v s="$SPAN" \
        'BEGIN { printf "%-34s %6.2f s wall %6.2f s CPU (%4.0f %% of one core) %7.1f MiB peak\n", n, w, c, 100 * c / s, r / 1024 }'
}
echo "$SPAN s of $(basename "$input") in a window under Xvfb, whole processes, median of $RUNS (by CPU)"
report "ours (the program's window)" "$o"
report "mpv --vo=$vo --ao=null" "$t"
printf 'ours, the play alone (CPU s, frames drawn, pictures shown): %s\n' "$(printf '[%s] ' "${plays[@]}")"
echo "where our CPU goes (the last run's busiest threads, CPU s):"
grep '^thread ' "$BENCH_WORK/ours-last.txt" | sed 's/^thread /  /'
awk -v a="$(echo "$o" | cut -d' ' -f4)" -v b="$(echo "$t" | cut -d' ' -f4)" \
    'BEGIN { printf "peak RSS ours / mpv: %.2f (goal at most 1.5)\n", (b > 0 ? a / b : 0) }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_speedup "$(echo "$t" | cut -d' ' -f3)" "$(echo "$o" | cut -d' ' -f3)"
