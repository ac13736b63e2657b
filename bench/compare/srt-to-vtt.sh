#!/usr/bin/env bash
# Converts a 20,000-cue SRT file to WebVTT with our converter and with ffmpeg, in the same run.
# Prints both times (median of RUNS) and ends with "speedup: X" = ffmpeg's time / ours.
# usage: bench/compare/srt-to-vtt.sh   (BUILD_DIR, RUNS and CUES may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${BUILD_DIR:-$BENCH_ROOT/build-bench}
runs=${RUNS:-7}
cues=${CUES:-20000}
work=$BENCH_WORK

bench_build "$build" bench_srt_to_vtt
bench=$build/bench/bench_srt_to_vtt

# Mixed Latin and Arabic cues, one and two lines, some with italics, CRLF line ends.
awk -v n="$cues" 'function ts(ms) { return sprintf("%02d:%02d:%02d,%03d", ms/3600000, (ms/60000)%60, (ms/1000)%60, ms%1000) }
BEGIN {
    for (i = 1; i <= n; i++) {
        start = i * 2500; end = start + 2000
        printf "%d\r\n%s --> %s\r\n", i, ts(start), ts(end)
        if (i % 3 == 0) printf "مرحبا، هذه الجملة رقم %d\r\n", i
        else printf "<i>Line %d of the film</i>, said someone.\r\n", i
        if (i % 2 == 0) printf "- And a second line & more\r\n"
        printf "\r\n"
    }
}' > "$work/in.srt"
echo "input: $cues cues, $(wc -c < "$work/in.srt") bytes"

out=$("$bench" "$work/in.srt" "$work/ours.vtt" "$runs")
echo "$out" | head -n 1
ours_ms=$(echo "$out" | sed -n 's/^ours_convert_ms=//p')

times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    ffmpeg -nostdin -v error -y -i "$work/in.srt" "$work/ffmpeg.vtt"
    times+=($(( $(date +%s%N) - start )))
done
ffmpeg_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk -v r="$runs" 'NR == int(r / 2) + 1 { printf "%.3f", $1 / 1e6 }')
echo "ffmpeg: convert ${ffmpeg_ms} ms (median of $runs, whole process)"

ours_cues=$(grep -c -- ' --> ' "$work/ours.vtt")
ffmpeg_cues=$(grep -c -- ' --> ' "$work/ffmpeg.vtt")
echo "cues written: ours $ours_cues, ffmpeg $ffmpeg_cues"
if [ "$ours_cues" != "$cues" ] || [ "$ffmpeg_cues" != "$cues" ]; then
    echo "cue counts differ from the input" >&2
    exit 1
fi
bench_speedup "$ffmpeg_ms" "$ours_ms"
