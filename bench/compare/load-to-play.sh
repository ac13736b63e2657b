#!/usr/bin/env bash
# From load to the first video frame of a local 1080p HEVC 10-bit + E-AC-3 MKV: the engine facade
# (open and probe, remux to fragmented MP4, loopback HLS, GStreamer's player with a null audio
# output, first frame on the video surface) against `gst-launch-1.0 playbin3` decoding the same
# file to its first video frame, in the same run, RUNS times alternately. Both sides are timed
# as whole processes (start-up and teardown included on both); ours also prints its own time
# from the load() call to the first frame. Prints the median wall time, CPU time and peak
# memory of each, then "speedup: X" = gst-launch's wall time / ours.
# usage: taskset -c 2-7 bench/compare/load-to-play.sh   (BUILD and RUNS may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-7}

bench_build "$BUILD" bench_load_to_play
bench=$BUILD/bench/bench_load_to_play
media=$BUILD/bench-media
input=$media/hevc10-eac3-1080p-20s.mkv
if [ ! -s "$input" ]; then
    mkdir -p "$media"
    echo "making $input (once)" >&2
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=20" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
        -vf format=yuv420p10le -c:v libx265 -preset ultrafast \
        -x265-params "log-level=error:keyint=48:min-keyint=48:bitrate=8000" \
        -c:a eac3 -ac 6 -b:a 640k "$input.part.mkv"
    mv "$input.part.mkv" "$input"
fi
cat "$input" >/dev/null
uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).resolve().as_uri())' "$input")

# Both sides must reach a frame.
"$bench" "$input" | tee "$BENCH_WORK/ours-first.txt"
gst-launch-1.0 -q playbin3 uri="$uri" flags=video \
    video-sink="fakevideosink num-buffers=1 sync=false" >/dev/null

cat >"$BENCH_WORK/ours.sh" <<SH
"$bench" "$input"
SH
cat >"$BENCH_WORK/theirs.sh" <<SH
gst-launch-1.0 -q playbin3 uri="$uri" flags=video video-sink="fakevideosink num-buffers=1 sync=false"
SH

ours_runs=() theirs_runs=() loads=()
for _ in $(seq "$RUNS"); do
    ours_runs+=("$(bench_measure bash "$BENCH_WORK/ours.sh")")
    loads+=("$(sed -n 's/^load_to_frame=\([0-9.]*\).*/\1/p' "$BENCH_WORK/out")")
    theirs_runs+=("$(bench_measure bash "$BENCH_WORK/theirs.sh")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ours=$(median "${ours_runs[@]}")
theirs=$(median "${theirs_runs[@]}")
report() {
    local _ wall cpu rss
    read -r _ wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" \
        'BEGIN { printf "%-26s %6.3f s wall %6.3f s CPU %7.1f MiB peak\n", n, w, c, r / 1024 }'
}
echo "load to first frame, $(basename "$input"), whole processes, median of $RUNS"
report "ours (BrisenEngine)" "$ours"
report "gst-launch-1.0 playbin3" "$theirs"
echo "ours from load() to the first frame: $(median "${loads[@]}") s (median)"
bench_speedup "$(echo "$theirs" | cut -d' ' -f2)" "$(echo "$ours" | cut -d' ' -f2)"
