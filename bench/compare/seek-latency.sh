#!/usr/bin/env bash
# Seek latency: 20 random seeks (the same targets for both sides) in a playing 2-minute 1080p
# HEVC 10-bit + E-AC-3 MKV, read from the local file and from the loopback test server, from the
# seek call to the first frame of the new position shown. Ours is the engine facade's native
# path headless (bench_player_engine: seek(), then the first frame on the video surface whose own
# time is within one frame of the target); theirs is `mpv --no-config --vo=null --ao=null` driven
# over its IPC socket (`seek T absolute`, then the playback-restart event). Prints each side's
# median per source (and the seeks' spread), where our seek time goes, and
# "speedup: X" = mpv's median over both sources / ours (goal: at least 1.0).
# usage: bench/compare/seek-latency.sh   (BUILD, SEEKS, SEED, MEDIA_DIR may be set)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
SEEKS=${SEEKS:-20}
SEED=${SEED:-55}
media=${MEDIA_DIR:-$BUILD/bench-media}

bench_build "$BUILD" bench_player_engine loopback_file_serve
bench=$BUILD/bench/bench_player_engine
mkv=$(bench_hevc_2min "$media")
cat "$mkv" >/dev/null
bench_serve_files "$BUILD" "$mkv"
# Targets anywhere from 5 s to 10 s before the end, at no particular frame.
read -r -a targets <<<"$(python3 -c "import random, sys
r = random.Random(int(sys.argv[1]))
print(' '.join('%.3f' % r.uniform(5, 110) for _ in range(int(sys.argv[2]))))" "$SEED" "$SEEKS")"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

latencies() { sed -n 's/^seek .*latency=\([0-9.]*\).*/\1/p' "$1"; }
all_ours=() all_theirs=()
for source in local http; do
    if [ "$source" = local ]; then url=$mkv; else url=${BENCH_URLS[0]}; fi
    "$bench" seek "$url" "${targets[@]}" >"$BENCH_WORK/ours.txt" 2>"$BENCH_WORK/ours.log" ||
        { tail -n 30 "$BENCH_WORK/ours.log" >&2; cat "$BENCH_WORK/ours.txt" >&2; exit 1; }
    python3 "$BENCH_ROOT/bench/compare/mpv_side.py" seek "$url" "${targets[@]}" >"$BENCH_WORK/theirs.txt"
    mapfile -t o < <(latencies "$BENCH_WORK/ours.txt")
    mapfile -t t < <(latencies "$BENCH_WORK/theirs.txt")
    [ "${#o[@]}" -gt 0 ] && [ "${#t[@]}" -gt 0 ] || { echo "$source: no seek reached its frame" >&2; exit 1; }
    missed=$(grep -c '^seek .*missed' "$BENCH_WORK/ours.txt" || true)
    all_ours+=("${o[@]}") all_theirs+=("${t[@]}")
    spread() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "min %.3f, max %.3f", v[1], v[NR] }'; }
    echo "$source ($([ "$source" = local ] && basename "$mkv" || echo "loopback HTTP")), $SEEKS seeks, median"
    [ "$missed" -eq 0 ] || echo "  ours MISSED $missed of the seeks (no frame within one frame of the target in 20 s):" \
        "$(grep '^seek .*missed' "$BENCH_WORK/ours.txt" | sed 's/^seek //' | tr '\n' ';')"
    echo "  ours (engine, native path): $(bench_median "${o[@]}") s ($(spread "${o[@]}"))"
    echo "  mpv:                        $(bench_median "${t[@]}") s ($(spread "${t[@]}"))"
    grep '^seekphase ' "$BENCH_WORK/ours.txt" | awk '{ name = $2; for (i = 3; i < NF; i++) name = name " " $i
        if (!(name in seen)) { seen[name] = ++n; order[n] = name } v[name] = v[name] " " $NF }
        END { if (n) print "  where our seek time goes (median seconds since seek()):"
              for (k = 1; k <= n; k++) { c = split(v[order[k]], a, " ")
                  for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
                  printf "    %-40s %.3f (%d of the seeks)\n", order[k], a[int((c + 1) / 2)], c } }'
done
o=$(bench_median "${all_ours[@]}")
t=$(bench_median "${all_theirs[@]}")
echo "both sources: ours $o s, mpv $t s (median of $((2 * SEEKS)) seeks each)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_speedup "$t" "$o"
