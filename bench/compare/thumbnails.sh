#!/usr/bin/env bash
# COUNT stills (default 100) at spread-out times of a DURATION s (default 60) 1080p30 H.264 file
# (a keyframe every 2 s): through one frame extractor (one open, a warm decoder, each still the
# exact frame fitted into 320x180 and written as PNG), and with one
# `ffmpeg -ss T -i FILE -frames:v 1 -s 320x180 out.png` per still, in the same run, RUNS times
# alternately. Prints the median wall time, CPU time and peak memory of each side and
# "speedup: X" = ffmpeg's wall time / ours.
# usage: bench/compare/thumbnails.sh   (BUILD, RUNS, COUNT and DURATION may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-3}
COUNT=${COUNT:-100}
DURATION=${DURATION:-60}

bench_build "$BUILD" thumbnails_bench
bench=$BUILD/bench/thumbnails_bench

input=$BENCH_WORK/clip-1080p.mp4
echo "making ${DURATION} s of 1080p30 H.264 ..."
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$DURATION" \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p "$input"
cat "$input" >/dev/null

# One ffmpeg process per still, at the same times as ours.
cat >"$BENCH_WORK/ffmpeg-stills.sh" <<SCRIPT
#!/usr/bin/env bash
set -e
for i in \$(seq 0 $((COUNT - 1))); do
    t=\$(awk -v i=\$i 'BEGIN { printf "%.3f", $DURATION * (i + 0.5) / $COUNT }')
    ffmpeg -hide_banner -nostdin -loglevel error -y -ss "\$t" -i "$input" -frames:v 1 -s 320x180 "$BENCH_WORK/theirs/out-\$i.png"
done
SCRIPT
chmod +x "$BENCH_WORK/ffmpeg-stills.sh"
mkdir -p "$BENCH_WORK/ours" "$BENCH_WORK/theirs"

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
report() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" -v k="$COUNT" \
        'BEGIN { printf "  %-44s %7.2f s wall (%6.1f ms a still) %7.2f s CPU %7.1f MiB peak\n", n, w, w * 1000 / k, c, r / 1024 }'
}

ours_runs=() theirs_runs=()
for _ in $(seq "$RUNS"); do
    ours_runs+=("$(bench_measure "$bench" "$input" "$COUNT" "$BENCH_WORK/ours" | awk '{ print $2, $2, $3, $4 }')")
    theirs_runs+=("$(bench_measure "$BENCH_WORK/ffmpeg-stills.sh")")
done
ours=$(median "${ours_runs[@]}")
theirs=$(median "${theirs_runs[@]}")
echo "$COUNT stills of ${DURATION} s 1080p30 H.264, median of $RUNS"
report "ours (one extractor, PNG files)" "$ours"
report "ffmpeg -ss T -frames:v 1 -s 320x180 (each)" "$theirs"
echo "  (peak memory of ffmpeg is that of one of its processes)"
bench_speedup "$(echo "$theirs" | cut -d' ' -f2)" "$(echo "$ours" | cut -d' ' -f2)"
