#!/usr/bin/env bash
# Twelve plays in one process: twelve different 1080p files (H.264 + AAC and HEVC 10-bit + E-AC-3
# MKVs, H.264 + AAC MP4s) pasted one after another into the real program's window
# (bench_window_play) under Xvfb, each played SPAN s and the player closed before the next;
# resident memory, threads and descriptors after each close. mpv
# (`mpv --no-config --vo=null --ao=null`, one process, `loadfile` then `stop` per file over its
# IPC socket) plays the same files in the same run for reference. Ends with
# "speedup: X" = our RSS after the first play / after the twelfth (goal: at least 0.9).
# usage: bench/compare/many-plays.sh   (BUILD, SPAN, MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
SPAN=${SPAN:-5}
media=${MEDIA_DIR:-$BUILD/bench-media}

if [ -z "${MANY_PLAYS_INNER:-}" ]; then
    bench_build "$BUILD" bench_window_play
    exec env MANY_PLAYS_INNER=1 BUILD="$BUILD" SPAN="$SPAN" MEDIA_DIR="$media" \
        xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0"
fi

bench_many_files "$media" >/dev/null
mapfile -t files < <(for i in $(seq 1 12); do ls "$media"/many/play"$i"-*; done)
urls=()
for f in "${files[@]}"; do
    cat "$f" >/dev/null
    urls+=("$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).resolve().as_uri())' "$f")")
done
export XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data XDG_CACHE_HOME=$BENCH_WORK/cache
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

"$BUILD/bench/bench_window_play" plays "$SPAN" "${urls[@]}" >"$BENCH_WORK/ours.txt" 2>"$BENCH_WORK/ours.err" ||
    { tail -n 30 "$BENCH_WORK/ours.err" >&2; exit 1; }
python3 "$BENCH_ROOT/bench/compare/mpv_side.py" plays "$SPAN" "${files[@]}" >"$BENCH_WORK/theirs.txt"

echo "12 plays of $SPAN s in one process, the player closed after each (RSS MiB, threads, descriptors)"
printf '%-6s %-28s | %-22s | %s\n' play file ours mpv
for n in $(seq 0 12); do
    o=$(awk -v n="$n" '$1 == "play" && $2 == n { split($3, r, "="); split($4, t, "="); split($5, f, "=");
        printf "%7.1f %4d %4d", r[2] / 1024, t[2], f[2] }' "$BENCH_WORK/ours.txt")
    t=$(awk -v n="$n" '$1 == "play" && $2 == n { split($3, r, "="); split($4, t, "="); split($5, f, "=");
        printf "%7.1f %4d %4d", r[2] / 1024, t[2], f[2] }' "$BENCH_WORK/theirs.txt")
    name=$([ "$n" -eq 0 ] && echo "(before the first)" || basename "${files[$((n - 1))]}")
    printf '%-6s %-28s | %-22s | %s\n' "$n" "$name" "$o" "${t:--}"
done
rss() { awk -v n="$1" '$1 == "play" && $2 == n { split($3, r, "="); print r[2] }' "$BENCH_WORK/ours.txt"; }
first=$(rss 1)
last=$(rss 12)
awk -v a="$first" -v b="$last" 'BEGIN { printf "ours: %.1f MiB after the first play, %.1f MiB after the twelfth\n", a / 1024, b / 1024 }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_speedup "$first" "$last"
