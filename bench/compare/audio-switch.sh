#!/usr/bin/env bash
# Audio track switch: a playing 1080p HEVC 10-bit MKV with two E-AC-3 tracks (440 Hz and 1000
# Hz), switched SWITCHES times between them, 2 s apart, from the call to the moment sound of the
# new track is heard. Ours is the engine facade's native path headless (bench_player_engine:
# selectAudioTrack(), then the first buffer of the new pitch rendered by the null audio output,
# which keeps the pipeline's clock); theirs is `mpv --no-config --vo=null --ao=null` over its
# IPC socket (`cycle audio`, then the first audio timestamp of the new track). Prints the
# medians, where our switch time goes, and "speedup: X" = mpv's median / ours (goal: at least 0.5).
# usage: bench/compare/audio-switch.sh   (BUILD, SWITCHES, MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
SWITCHES=${SWITCHES:-7}
media=${MEDIA_DIR:-$BUILD/bench-media}

bench_build "$BUILD" bench_player_engine
bench=$BUILD/bench/bench_player_engine
input=$(bench_two_audio "$media")
cat "$input" >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

"$bench" audio "$input" "$SWITCHES" >"$BENCH_WORK/ours.txt" 2>"$BENCH_WORK/ours.err" ||
    { tail -n 30 "$BENCH_WORK/ours.err" >&2; cat "$BENCH_WORK/ours.txt" >&2; exit 1; }
python3 "$BENCH_ROOT/bench/compare/mpv_side.py" audio "$input" "$SWITCHES" >"$BENCH_WORK/theirs.txt"
mapfile -t o < <(sed -n 's/^switch latency=\([0-9.]*\).*/\1/p' "$BENCH_WORK/ours.txt")
mapfile -t t < <(sed -n 's/^switch latency=\([0-9.]*\).*/\1/p' "$BENCH_WORK/theirs.txt")
[ "${#o[@]}" -eq "$SWITCHES" ] && [ "${#t[@]}" -eq "$SWITCHES" ] ||
    { echo "ours made ${#o[@]}, mpv ${#t[@]} of $SWITCHES switches" >&2; exit 1; }
echo "$(basename "$input"): switch until the new track is heard, median of $SWITCHES"
echo "  ours (engine, native path): $(bench_median "${o[@]}") s   [${o[*]}]"
echo "  mpv (cycle audio):          $(bench_median "${t[@]}") s   [${t[*]}]"
grep '^switchphase ' "$BENCH_WORK/ours.txt" | awk '{ name = $2; for (i = 3; i < NF; i++) name = name " " $i
    if (!(name in seen)) { seen[name] = ++n; order[n] = name } v[name] = v[name] " " $NF }
    END { if (n) print "  where our switch time goes (median seconds since selectAudioTrack()):"
          for (k = 1; k <= n; k++) { c = split(v[order[k]], a, " ")
              for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
              printf "    %-40s %.3f\n", order[k], a[int((c + 1) / 2)] } }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_speedup "$(bench_median "${t[@]}")" "$(bench_median "${o[@]}")"
