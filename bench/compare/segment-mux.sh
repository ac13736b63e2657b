#!/usr/bin/env bash
# Remuxes every packet of a 5-minute 1080p HEVC 10-bit + E-AC-3 file into fragmented-MP4 segments
# with our muxer alone (file -> FFmpeg demuxer -> MP4SegmentMuxer, no server) and with
# `ffmpeg -c copy -f hls -hls_segment_type fmp4 -hls_time 4`, alternately, RUNS times each, in the
# same run. Prints the median of each, our throughput as a fraction of `cat FILE > /dev/null`
# (the I/O limit), and ends with "speedup: X" = ffmpeg's wall time / ours.
# usage: bench/compare/segment-mux.sh   (BUILD_DIR, RUNS and MEDIA_DIR may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${BUILD_DIR:-$BENCH_ROOT/build-bench}
runs=${RUNS:-5}
media=${MEDIA_DIR:-$build/bench-media}
work=$BENCH_WORK

bench_build "$build" bench_segment_mux
bench=$build/bench/bench_segment_mux

input=$(bench_hevc_eac3_source "$media")
size_mib=$(( $(stat -c %s "$input") / 1048576 ))
echo "input: $input ($size_mib MiB)"

cat "$input" >/dev/null # warm the page cache for every side
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
ours=() theirs=() cats=()
for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/theirs" && mkdir -p "$work/ours" "$work/theirs"
    ours+=("$(bench_measure "$bench" "$input" "$work/ours")")
    theirs+=("$(bench_measure ffmpeg -nostdin -v error -y -i "$input" -map 0:v:0 -map 0:a:0 -c copy -f hls \
        -hls_segment_type fmp4 -hls_time 4 -hls_playlist_type vod -hls_list_size 0 \
        -hls_segment_filename "$work/theirs/seg%05d.m4s" "$work/theirs/index.m3u8")")
    start=$(date +%s%N)
    cat "$input" >/dev/null
    cats+=("$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.3f", ns / 1e9 }')")
done
"$bench" "$input" "$(rm -rf "$work/check" && mkdir -p "$work/check" && echo "$work/check")" | head -n 1
echo "ffmpeg wrote $(ls "$work/theirs" | grep -c '\.m4s$') segments"
our=$(printf '%s\n' "${ours[@]}" | median)
their=$(printf '%s\n' "${theirs[@]}" | median)
cat_s=$(printf '%s\n' "${cats[@]}" | median)
report() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v t="$transfer" -v w="$wall" -v c="$cpu" -v r="$rss" -v m="$size_mib" \
        'BEGIN { printf "%-8s %6.3f s remux %8.1f MiB/s | process: %5.2f s wall %5.2f s CPU %6.1f MiB peak\n", n, t, m / (t > 0 ? t : 0.001), w, c, r / 1024 }'
}
echo "median of $runs runs"
report ours "$our"
report ffmpeg "$their"
awk -v c="$cat_s" -v o="${our%% *}" -v m="$size_mib" \
    'BEGIN { printf "cat      %6.3f s read  %8.1f MiB/s | ours reaches %.2f of the I/O limit\n", c, m / (c > 0 ? c : 0.001), (o > 0 ? c / o : 0) }'
# Whole-process wall time on both sides (ours then pays for loading its libraries too).
read -r _ our_wall _ _ <<<"$our"
read -r _ their_wall _ _ <<<"$their"
bench_speedup "$their_wall" "$our_wall"
