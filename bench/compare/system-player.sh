#!/usr/bin/env bash
# CPU time of the native player host (on SystemPlayer) playing a 1080p H.264 HLS clip into the recording video sink,
# against gst-launch-1.0 playbin3 with fake sinks on the same clip, served from loopback in the
# same run. Both play in real time, so the cost compared is CPU seconds per run.
#   bench/compare/system-player.sh [build-folder]
set -euo pipefail
. "$(dirname "$0")/lib.sh"

build=${1:-$BENCH_ROOT/build-bench}
runs=${RUNS:-3}
work=$BENCH_WORK

bench_build "$build" bench_system_player
bench=$build/bench/bench_system_player

# The clip: 8 s of 1920x1080 30 fps H.264 + AAC in 2 s MPEG-TS segments.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=1920x1080:r=30:d=8 -f lavfi -i sine=f=440:d=8 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -b:a 128k \
    -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_filename "$work/seg%03d.ts" "$work/index.m3u8"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
(cd "$work" && exec python3 -m http.server "$port" --bind 127.0.0.1 > /dev/null 2>&1) &
BENCH_SERVER_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/index.m3u8" > /dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$port/index.m3u8"

best_ours=; best_theirs=
for i in $(seq "$runs"); do
    read -r _ wall cpu mem < <(bench_measure "$bench" "$url" 60)
    frames=$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' "$work/out")
    echo "ours    run $i: cpu ${cpu}s wall ${wall}s peak ${mem} kB frames ${frames}"
    if [ -z "$best_ours" ] || awk "BEGIN{exit !($cpu < $best_ours)}"; then best_ours=$cpu; fi
    read -r _ wall cpu mem < <(bench_measure gst-launch-1.0 -q playbin3 uri="$url" \
        video-sink="fakesink sync=true" audio-sink="fakesink sync=true")
    echo "gst     run $i: cpu ${cpu}s wall ${wall}s peak ${mem} kB"
    if [ -z "$best_theirs" ] || awk "BEGIN{exit !($cpu < $best_theirs)}"; then best_theirs=$cpu; fi
done

echo "best cpu: ours ${best_ours}s, gst-launch ${best_theirs}s"
bench_speedup "$best_theirs" "$best_ours"
