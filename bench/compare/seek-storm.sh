#!/usr/bin/env bash
# Seek storm: a user holding an arrow key down, on every playback road. On each road (remux to
# the system player, the engine's own decoders, audio alone through the engine and through the
# system player, and the system player itself) ROUNDS rounds of 12 steps of 5 s, 0.2 s apart,
# through the player adapters as the player model drives them; each round must play within 3 s
# at the last target (its position there and moving, new pictures on video roads) with a main
# thread that kept answering. Its CI version is the test program's default of 3 rounds a road.
# Every road runs twice: on the silent outputs, and on a private PulseAudio daemon (null sink)
# that the test program starts itself. Prints each road's rounds and ends with "stuck: K of M"
# (M rounds in all, K that did not recover, froze or crashed); K must be 0.
# usage: bench/compare/seek-storm.sh   (BUILD, ROUNDS may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
ROUNDS=${ROUNDS:-20}

bench_build "$BUILD" test_app_seek_storm
program=$BUILD/tests/app/Player/Storm/test_app_seek_storm
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

total=0 stuck=0
for output in silent pulse; do
    sound=
    [ "$output" = pulse ] && sound=pulse
    for road in RemuxRoad OwnDecoderRoad OwnAudioRoad SystemAudioRoad SystemPlayerRoad; do
        log=$BENCH_WORK/$output-$road.txt
        status=0
        echo "== $road on the $output output"
        env -u PULSE_SERVER VEZL_TEST_SOUND_SERVER=$sound QT_QPA_PLATFORM=offscreen SEEK_STORM_ROUNDS=$ROUNDS \
            "$program" --gtest_filter="SeekStorm.$road" >"$log" 2>&1 || status=$?
        grep '^storm ' "$log" || true
        # A road that crashed or froze counts every round it did not finish as stuck.
        done_rounds=$(grep -c '^storm .* round [0-9]*: ' "$log" || true)
        road_stuck=$(grep -c '^storm .* round [0-9]*: STUCK' "$log" || true)
        if ! grep -q '^storm [^ ]*: stuck ' "$log"; then
            echo "$road: the program ended after $done_rounds of $ROUNDS rounds (exit $status)"
            tail -n 20 "$log" | sed 's/^/    /'
            road_stuck=$((road_stuck + ROUNDS - done_rounds))
        fi
        total=$((total + ROUNDS))
        stuck=$((stuck + road_stuck))
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "stuck: $stuck of $total"
[ "$stuck" -eq 0 ]
