#!/usr/bin/env bash
# From load to the first frame of a remote file: a 2-minute 1080p HEVC 10-bit + E-AC-3 5.1 MKV
# and a 1080p H.264 + AAC MP4 with its index at the end, served by the loopback test server over
# one shared 40 Mbit/s link with 20 ms before each answer. Ours is the engine facade's native
# path (open and probe over HTTP, plan, remux to loopback HLS, GStreamer's player, first frame on
# the video surface) headless in bench_player_engine, from the load() call; theirs is
# `mpv --no-config --vo=null --ao=null`, from its "Opening" of the address to its log's "first
# video frame after restart shown". Alternately, RUNS times per file, in the same run. Prints
# the medians, where our time goes (each phase's median, seconds since load()), and
# "speedup: X" = mpv's total of the two medians / ours (goal: at least 1.0).
# usage: bench/compare/start-remote.sh   (BUILD, RUNS, MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-5}
media=${MEDIA_DIR:-$BUILD/bench-media}

bench_build "$BUILD" bench_player_engine loopback_file_serve
bench=$BUILD/bench/bench_player_engine
mkv=$(bench_hevc_2min "$media")
mp4=$(bench_h264_mp4_tail_index "$media")
cat "$mkv" "$mp4" >/dev/null
bench_serve_files "$BUILD" --rate 5000000 --latency 20 "$mkv" "$mp4"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

ours_total=0 theirs_total=0
for i in 0 1; do
    url=${BENCH_URLS[$i]}
    ours=() theirs=()
    : >"$BENCH_WORK/phases"
    for _ in $(seq "$RUNS"); do
        "$bench" start "$url" >"$BENCH_WORK/ours.txt" 2>"$BENCH_WORK/ours.err" ||
            { cat "$BENCH_WORK/ours.err" >&2; exit 1; }
        ours+=("$(sed -n 's/^load_to_frame=\([0-9.]*\).*/\1/p' "$BENCH_WORK/ours.txt")")
        grep '^phase ' "$BENCH_WORK/ours.txt" >>"$BENCH_WORK/phases"
        python3 "$BENCH_ROOT/bench/compare/mpv_side.py" start "$url" >"$BENCH_WORK/theirs.txt"
        theirs+=("$(sed -n 's/^load_to_frame=\([0-9.]*\).*/\1/p' "$BENCH_WORK/theirs.txt")")
    done
    o=$(bench_median "${ours[@]}")
    t=$(bench_median "${theirs[@]}")
    echo "$(basename "$url") over 40 Mbit/s + 20 ms, load to first frame, median of $RUNS"
    echo "  ours (engine, native path): $o s   [${ours[*]}]"
    echo "  mpv:                        $t s   [${theirs[*]}]"
    echo "  where our time goes (median seconds since load()):"
    # Each phase's median over the runs, in the order the program prints them.
    awk '{ name = $2; for (i = 3; i < NF; i++) name = name " " $i; if (!(name in seen)) { seen[name] = ++n; order[n] = name }
           if ($NF != "-") v[name] = v[name] " " $NF }
         END { for (k = 1; k <= n; k++) { c = split(v[order[k]], a, " "); if (c == 0) { printf "    %-40s -\n", order[k]; continue }
               for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
               printf "    %-40s %.3f\n", order[k], a[int((c + 1) / 2)] } }' "$BENCH_WORK/phases"
    ours_total=$(awk -v a="$ours_total" -v b="$o" 'BEGIN { print a + b }')
    theirs_total=$(awk -v a="$theirs_total" -v b="$t" 'BEGIN { print a + b }')
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_speedup "$theirs_total" "$ours_total"
