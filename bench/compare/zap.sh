#!/usr/bin/env bash
# Channel change to the first frame of the new channel, between two live HLS channels that ffmpeg
# encodes in real time while the script runs (served from one loopback test server): the player
# engine a live channel plays on (GStreamer, null audio output, frames into a recording sink),
# changing channel with load() on the same engine as the player screen's zap does, against mpv
# (null outputs) stepping through a playlist of the same two URLs with playlist-next/-prev, its
# time running from the command to its playback-restart event (the first frame of the new file
# shown). Each side changes channel ZAPS times, after 2 s on each channel.
# Prints the median of each (and, for ours, where the median change's time went), then
# "speedup: X" = mpv's median / ours.
# usage: bench/compare/zap.sh   (BUILD and ZAPS may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
ZAPS=${ZAPS:-9}

bench_build "$BUILD" zap_bench
export XDG_CACHE_HOME=$BENCH_WORK/cache XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data

mkfifo "$BENCH_WORK/keep-open"
"$BUILD/bench/zap_bench" serve "$BENCH_WORK/live" <"$BENCH_WORK/keep-open" >"$BENCH_WORK/urls" 2>"$BENCH_WORK/serve.err" &
BENCH_SERVER_PID=$!
exec 3>"$BENCH_WORK/keep-open"
for _ in $(seq 600); do [ "$(wc -l <"$BENCH_WORK/urls")" -ge 2 ] && break; sleep 0.05; done
[ "$(wc -l <"$BENCH_WORK/urls")" -ge 2 ] || { cat "$BENCH_WORK/serve.err" >&2; exit 1; }
url_a=$(sed -n 1p "$BENCH_WORK/urls")
url_b=$(sed -n 2p "$BENCH_WORK/urls")

cat >"$BENCH_WORK/zap.lua" <<'LUA'
-- Changes file ZAPS times (next, previous, next...), 2 s after each start, and prints the time
-- from each command to the playback restart that follows.
local zaps = tonumber(os.getenv("ZAPS"))
local sent, done = nil, 0
mp.register_event("playback-restart", function()
    if sent then
        io.write(string.format("zap: %.4f s\n", mp.get_time() - sent))
        io.flush()
        sent = nil
        done = done + 1
    end
    if done >= zaps then
        mp.command("quit")
        return
    end
    mp.add_timeout(2.0, function()
        sent = mp.get_time()
        mp.command(done % 2 == 0 and "playlist-next force" or "playlist-prev force")
    end)
end)
LUA

median() { sort -n | sed -n "$(((ZAPS + 1) / 2))p"; }
QT_QPA_PLATFORM=offscreen "$BUILD/bench/zap_bench" ours "$url_a" "$url_b" "$ZAPS" >"$BENCH_WORK/ours" 2>"$BENCH_WORK/ours.err" ||
    { cat "$BENCH_WORK/ours" "$BENCH_WORK/ours.err" >&2; exit 1; }
ZAPS=$ZAPS timeout 300 mpv --no-config --really-quiet --vo=null --ao=null --idle=no \
    --script="$BENCH_WORK/zap.lua" "$url_a" "$url_b" >"$BENCH_WORK/mpv" 2>"$BENCH_WORK/mpv.err" ||
    { cat "$BENCH_WORK/mpv" "$BENCH_WORK/mpv.err" >&2; exit 1; }

ours=$(awk '$1 == "zap:" { print $2 }' "$BENCH_WORK/ours" | median)
theirs=$(awk '$1 == "zap:" { print $2 }' "$BENCH_WORK/mpv" | median)
[ "$(grep -c '^zap:' "$BENCH_WORK/mpv")" -eq "$ZAPS" ] || { echo "mpv made $(grep -c '^zap:' "$BENCH_WORK/mpv") of $ZAPS changes" >&2; exit 1; }
echo "channel change to the first new frame, two loopback live HLS channels, median of $ZAPS"
echo "ours: $(awk '$1 == "zap:" { printf "%s ", $2 }' "$BENCH_WORK/ours")"
echo "mpv:  $(awk '$1 == "zap:" { printf "%s ", $2 }' "$BENCH_WORK/mpv")"
echo "where the median change of ours went:"
awk -v m="$ours" '$1 == "zap:" { on = ($2 == m) ; next } on && /^  / { print }' "$BENCH_WORK/ours" | head -n 12
echo "engine (GStreamer)  $ours s"
echo "mpv                 $theirs s"
bench_speedup "$theirs" "$ours"
