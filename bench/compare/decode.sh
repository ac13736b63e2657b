#!/usr/bin/env bash
# Decodes DURATION s (default 60) of 1080p VP9 and of 1080p AV1 through the engine's software
# video decoder into frames (conversion to NV12 included, nothing displayed) and with
# `ffmpeg -threads N -i FILE -f null -`, the same thread count N on both sides, in the same run,
# RUNS times alternately. Prints the median wall time, CPU time and peak memory of each side per
# codec, and "speedup: X" = the smaller of ffmpeg's time / ours over the two codecs.
# usage: bench/compare/decode.sh   (BUILD, RUNS, DURATION and THREADS may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-3}
DURATION=${DURATION:-60}
THREADS=${THREADS:-$(nproc)}

bench_build "$BUILD" decode_bench
bench=$BUILD/bench/decode_bench

make_media() {
    local out=$1
    shift
    ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$DURATION" \
        "$@" "$BENCH_WORK/$out" >>"$BENCH_WORK/make.log" 2>&1 || { cat "$BENCH_WORK/make.log" >&2; return 1; }
}
echo "making ${DURATION} s of 1080p VP9 and AV1 ..."
make_media vp9.webm -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 4M
make_media av1.mkv -c:v libsvtav1 -preset 12 -b:v 4M

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
report() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v t="$transfer" -v w="$wall" -v c="$cpu" -v r="$rss" -v d="$DURATION" \
        'BEGIN { printf "  %-30s %7.3f s decode (%6.1f fps) | %6.2f s wall %6.2f s CPU %7.1f MiB peak\n", n, t, d * 30 / t, w, c, r / 1024 }'
}

worst=
for file in vp9.webm av1.mkv; do
    path=$BENCH_WORK/$file
    cat "$path" >/dev/null
    ours_runs=() theirs_runs=()
    for _ in $(seq "$RUNS"); do
        # ffmpeg is timed as a whole (its wall time); ours as the decoding alone plus its opening
        # is small, so both are compared on wall time.
        ours_runs+=("$(bench_measure "$bench" "$path" | awk '{ print $2, $2, $3, $4 }')")
        theirs_runs+=("$(bench_measure ffmpeg -hide_banner -nostdin -loglevel error -threads "$THREADS" -i "$path" -f null -)")
    done
    ours=$(median "${ours_runs[@]}")
    theirs=$(median "${theirs_runs[@]}")
    echo "$file: ${DURATION} s 1080p30, $THREADS threads, median of $RUNS"
    report "ours (decode + NV12 frames)" "$ours"
    report "ffmpeg -f null" "$theirs"
    ratio=$(awk -v a="${theirs%% *}" -v b="${ours%% *}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    echo "  $file speedup: $ratio"
    worst=$(awk -v w="${worst:-$ratio}" -v r="$ratio" 'BEGIN { print (r < w ? r : w) }')
done
echo "speedup: $worst"
