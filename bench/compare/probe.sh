#!/usr/bin/env bash
# Opens and probes 12 different media files (containers MP4, Matroska, WebM, MPEG-TS, MPEG-PS,
# Ogg, FLAC, MP3; codecs H.264, HEVC 10-bit HDR10, VP9, AV1, MPEG-2, AAC, AC-3, Opus, FLAC, MP3)
# through the engine's demuxer and source probe, and with `ffprobe -show_streams -show_format`,
# in the same run: one process per file on both sides, all 12 files one after the other, RUNS
# times alternately. Prints the median total wall time, CPU time and the largest peak memory of
# each, then "speedup: X" = ffprobe's wall time / ours.
# usage: bench/compare/probe.sh   (BUILD, RUNS and SECONDS_PER_FILE may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-7}
SECONDS_PER_FILE=${SECONDS_PER_FILE:-10}

bench_build "$BUILD" probe_bench
bench=$BUILD/bench/probe_bench
media=$BENCH_WORK/media
mkdir -p "$media"

make_media() {
    local out=$1
    shift
    ffmpeg -hide_banner -nostdin -loglevel error -y "$@" "$media/$out" >>"$BENCH_WORK/make.log" 2>&1 ||
        { cat "$BENCH_WORK/make.log" >&2; return 1; }
}
t=$SECONDS_PER_FILE
v="-f lavfi -i testsrc2=size=640x360:rate=25:duration=$t"
a="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=$t"
h264="-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50"
# shellcheck disable=SC2086
{
    make_media h264-aac.mp4 $v $a $h264 -c:a aac -b:a 128k
    make_media h264-aac-faststart.mp4 $v $a $h264 -c:a aac -b:a 128k -movflags +faststart
    make_media h264-ac3.mkv $v $a $h264 -c:a ac3 -ac 6
    make_media h264-aac.ts $v $a $h264 -c:a aac -b:a 128k
    make_media hevc-hdr10.mkv $v -vf format=yuv420p10le -c:v libx265 -preset ultrafast \
        -x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc \
        -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
    make_media vp9-opus.webm $v $a -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 500k -c:a libopus
    make_media av1-aac.mkv $v $a -c:v libsvtav1 -preset 12 -c:a aac
    make_media mpeg2-mp2.ts $v $a -c:v mpeg2video -b:v 2M -c:a mp2
    make_media mpeg2-ac3.vob $v $a -c:v mpeg2video -b:v 2M -c:a ac3 -f vob
    make_media opus.opus $a -c:a libopus
    make_media flac.flac $a -c:a flac
    make_media mp3.mp3 $a -c:a libmp3lame
}
files=("$media"/*)
echo "${#files[@]} files, $(du -sh "$media" | cut -f1), ${SECONDS_PER_FILE} s each"
cat "${files[@]}" >/dev/null

# Both sides must describe every file.
"$bench" "${files[@]}" >"$BENCH_WORK/ours.txt"
for f in "${files[@]}"; do ffprobe -v error -show_streams -show_format "$f" >/dev/null; done
sed 's#^.*/##' "$BENCH_WORK/ours.txt"

printf '%s\n' "${files[@]}" >"$BENCH_WORK/files"
cat >"$BENCH_WORK/ours.sh" <<SH
while read -r f; do "$bench" "\$f" >/dev/null; done <"$BENCH_WORK/files"
SH
cat >"$BENCH_WORK/theirs.sh" <<SH
while read -r f; do ffprobe -v error -show_streams -show_format "\$f" >/dev/null; done <"$BENCH_WORK/files"
SH

ours_runs=() theirs_runs=()
for _ in $(seq "$RUNS"); do
    ours_runs+=("$(bench_measure bash "$BENCH_WORK/ours.sh")")
    theirs_runs+=("$(bench_measure bash "$BENCH_WORK/theirs.sh")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ours=$(median "${ours_runs[@]}")
theirs=$(median "${theirs_runs[@]}")
report() {
    local _ wall cpu rss
    read -r _ wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" -v k="${#files[@]}" \
        'BEGIN { printf "%-22s %6.3f s wall (%5.1f ms per file) %6.3f s CPU %6.1f MiB peak\n", n, w, 1000 * w / k, c, r / 1024 }'
}
echo "probe of ${#files[@]} files, one process each, median of $RUNS"
report "ours (SourceProber)" "$ours"
report "ffprobe" "$theirs"
bench_speedup "$(echo "$theirs" | cut -d' ' -f2)" "$(echo "$ours" | cut -d' ' -f2)"
