#!/usr/bin/env bash
# A whole native-path remux of a 5-minute 1080p HEVC 10-bit + E-AC-3 file: our segment producer
# (demuxer -> producer -> fMP4 muxer -> segment cache, every segment as fast as it can, no
# consumer pacing) against `ffmpeg -c copy -f hls -hls_segment_type fmp4 -hls_time 4`,
# alternately, RUNS times each, in the same run. Prints the median of each with its peak memory
# (ours must stay under 200 MiB), the machine's load, and ends with "speedup: X" = ffmpeg's
# wall time / ours.
# usage: bench/compare/remux.sh   (BUILD_DIR, RUNS and MEDIA_DIR may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${BUILD_DIR:-$BENCH_ROOT/build-bench}
runs=${RUNS:-5}
media=${MEDIA_DIR:-$build/bench-media}
work=$BENCH_WORK

bench_build "$build" bench_remux
bench=$build/bench/bench_remux

input=$(bench_hevc_eac3_source "$media")
size_mib=$(( $(stat -c %s "$input") / 1048576 ))
echo "input: $input ($size_mib MiB)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

cat "$input" >/dev/null # warm the page cache for both sides
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
ours=() theirs=()
for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/theirs" && mkdir -p "$work/ours" "$work/theirs"
    ours+=("$(bench_measure env BRISEN_LOG_DEBUG= "$bench" "$input" "$work/ours")")
    theirs+=("$(bench_measure ffmpeg -nostdin -v error -y -i "$input" -map 0:v:0 -map 0:a:0 -c copy -f hls \
        -hls_segment_type fmp4 -hls_time 4 -hls_playlist_type vod -hls_list_size 0 \
        -hls_segment_filename "$work/theirs/seg%05d.m4s" "$work/theirs/index.m3u8")")
done
rm -rf "$work/check" && mkdir -p "$work/check"
"$bench" "$input" "$work/check" 2>/dev/null | head -n 1
echo "ffmpeg wrote $(ls "$work/theirs" | grep -c '\.m4s$') segments"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
our=$(printf '%s\n' "${ours[@]}" | median)
their=$(printf '%s\n' "${theirs[@]}" | median)
report() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v t="$transfer" -v w="$wall" -v c="$cpu" -v r="$rss" -v m="$size_mib" \
        'BEGIN { printf "%-8s %6.3f s remux %8.1f MiB/s | process: %5.2f s wall %5.2f s CPU %6.1f MiB peak\n", n, t, m / (t > 0 ? t : 0.001), w, c, r / 1024 }'
}
echo "median of $runs runs"
report ours "$our"
report ffmpeg "$their"
read -r _ our_wall _ our_rss <<<"$our"
read -r _ their_wall _ _ <<<"$their"
awk -v r="$our_rss" 'BEGIN { printf "peak memory: ours %.1f MiB (limit 200 MiB: %s)\n", r / 1024, (r / 1024 < 200 ? "within" : "EXCEEDED") }'
bench_speedup "$their_wall" "$our_wall"
