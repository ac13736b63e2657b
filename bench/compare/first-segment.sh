#!/usr/bin/env bash
# Time to the first media segment of a 1080p HEVC 10-bit + E-AC-3 MKV: our session, from
# start() (open, plan, routes, store, server, producer) to /seg0.mp4 received over HTTP from its
# loopback server, against `ffprobe` of the file followed by
# `ffmpeg -c copy -f hls -hls_segment_type fmp4` writing its first 4-second segment, alternately,
# RUNS times each, in the same run. Prints the medians (process wall, CPU, peak memory) and ends
# with "speedup: X" = their wall time / ours.
# usage: bench/compare/first-segment.sh   (BUILD_DIR, RUNS and MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${BUILD_DIR:-$BENCH_ROOT/build-bench}
runs=${RUNS:-7}
media=${MEDIA_DIR:-$build/bench-media}
work=$BENCH_WORK

bench_build "$build" bench_first_segment
bench=$build/bench/bench_first_segment

input=$(bench_hevc_eac3_source "$media")
echo "input: $input ($(( $(stat -c %s "$input") / 1048576 )) MiB)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
cat "$input" >/dev/null # warm the page cache for both sides

theirs_once() {
    ffprobe -v error -show_format -show_streams "$1" >/dev/null
    ffmpeg -nostdin -v error -y -i "$1" -map 0:v:0 -map 0:a:0 -c copy -t 4 -f hls -hls_segment_type fmp4 \
        -hls_time 4 -hls_playlist_type vod -hls_list_size 0 -hls_segment_filename "$2/seg%05d.m4s" "$2/index.m3u8"
}
export -f theirs_once

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
ours=() theirs=()
for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/theirs" && mkdir -p "$work/ours" "$work/theirs"
    ours+=("$(bench_measure "$bench" "$input" "$work/ours")")
    theirs+=("$(bench_measure bash -c 'theirs_once "$0" "$1"' "$input" "$work/theirs")")
done
"$bench" "$input" "$work/ours" 2>/dev/null | head -n 1
echo "ffmpeg wrote $(ls "$work/theirs" | grep -c '\.m4s$') segment(s) of $(stat -c %s "$work/theirs/seg00000.m4s") bytes"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
our=$(printf '%s\n' "${ours[@]}" | sort -k2 -n | sed -n "$(((runs + 1) / 2))p")
their=$(printf '%s\n' "${theirs[@]}" | sort -k2 -n | sed -n "$(((runs + 1) / 2))p")
report() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" \
        'BEGIN { printf "%-8s %6.3f s to the first segment | %5.2f s CPU %6.1f MiB peak\n", n, w, c, r / 1024 }'
}
echo "median of $runs runs (process wall time, start to first segment)"
report ours "$our"
report ffmpeg "$their"
read -r _ our_wall _ _ <<<"$our"
read -r _ their_wall _ _ <<<"$their"
bench_speedup "$their_wall" "$our_wall"
