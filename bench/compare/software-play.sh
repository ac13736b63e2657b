#!/usr/bin/env bash
# Plays SPAN s (default 60) of a 90-second 1080p30 AV1 + Opus MKV through the engine's software
# playback host into null outputs (audio into a sink that keeps real time, pictures onto the
# frame hub), against the reference player on the same file for the same span in the same run,
# RUNS times alternately. The reference is `mpv --no-config --vo=null --ao=null` (Debian's mpv,
# installed here when missing), or, where it cannot be installed, `ffmpeg -re` decoding video and
# audio into the null muxer (both read at the media's own pace, like a player). Both are timed as whole processes. Prints the median CPU
# time and peak memory of each side, and ends with "speedup: X" = the reference's CPU time /
# ours (goal: at least 0.8, and our peak memory at most 1.25 x the reference's).
# usage: taskset -c 2-7 bench/compare/software-play.sh   (BUILD, RUNS and SPAN may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-3}
SPAN=${SPAN:-60}

bench_build "$BUILD" bench_software_play
bench=$BUILD/bench/bench_software_play
media=$BUILD/bench-media
input=$media/av1-opus-1080p-90s.mkv
if [ ! -s "$input" ]; then
    mkdir -p "$media"
    echo "making $input (once)" >&2
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=90" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=90" \
        -c:v libsvtav1 -preset 12 -b:v 4M -g 60 -c:a libopus -b:a 128k "$input.part.mkv" 2>"$BENCH_WORK/make.log" ||
        { cat "$BENCH_WORK/make.log" >&2; exit 1; }
    mv "$input.part.mkv" "$input"
fi
cat "$input" >/dev/null

if ! command -v mpv >/dev/null; then
    echo "installing Debian's mpv for the reference" >&2
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo -n)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q mpv >"$BENCH_WORK/apt.log" 2>&1 ||
        { echo "could not install mpv (see below); falling back to ffmpeg -re" >&2; tail -n 5 "$BENCH_WORK/apt.log" >&2; }
fi
if command -v mpv >/dev/null; then
    reference="mpv --no-config --vo=null --ao=null"
    theirs_cmd=(mpv --no-config --really-quiet --vo=null --ao=null --length="$SPAN" "$input")
else
    reference="ffmpeg -re -f null (mpv not installed)"
    theirs_cmd=(ffmpeg -hide_banner -nostdin -loglevel error -re -t "$SPAN" -i "$input" -f null -)
fi

ours_runs=() theirs_runs=() played=()
for _ in $(seq "$RUNS"); do
    ours_runs+=("$(bench_measure "$bench" "$input" "$SPAN")")
    played+=("$(grep '^played=' "$BENCH_WORK/out")")
    theirs_runs+=("$(bench_measure "${theirs_cmd[@]}")")
done
# Median by CPU time (the third field).
median() { printf '%s\n' "$@" | sort -k3,3n | sed -n "$((($# + 1) / 2))p"; }
ours=$(median "${ours_runs[@]}")
theirs=$(median "${theirs_runs[@]}")
report() {
    local _ wall cpu rss
    read -r _ wall cpu rss <<<"$2"
    awk -v n="$1" -v w="$wall" -v c="$cpu" -v r="$rss" \
        'BEGIN { printf "%-44s %6.2f s wall %6.2f s CPU %7.1f MiB peak\n", n, w, c, r / 1024 }'
}
echo "$SPAN s of $(basename "$input"), whole processes, median of $RUNS (by CPU time)"
report "ours (SoftwarePlaybackHost, null outputs)" "$ours"
report "$reference" "$theirs"
printf 'ours played: %s\n' "${played[@]}"
awk -v a="$(echo "$ours" | cut -d' ' -f4)" -v b="$(echo "$theirs" | cut -d' ' -f4)" \
    'BEGIN { printf "peak memory ours / reference: %.2f (goal at most 1.25)\n", (b > 0 ? a / b : 0) }'
bench_speedup "$(echo "$theirs" | cut -d' ' -f3)" "$(echo "$ours" | cut -d' ' -f3)"
