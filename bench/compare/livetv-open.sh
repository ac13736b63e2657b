#!/usr/bin/env bash
# Opening the live-TV section with a 20,000-channel list already downloaded (the repository holds
# its curated rails, as a visit earlier in the session leaves it): from building the section's
# page until a frame with the first rail's tiles is presented, under Xvfb, RUNS times in one
# process. Against parsing and curating the same list with the project's own M3U bench (what
# the first visit costs on top of the download). Prints both medians and ends with
# "speedup: X" = the parse's time / the opening's time (goal: at least 0.5).
# usage: bench/compare/livetv-open.sh   (BUILD, RUNS and ENTRIES may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"

BUILD=${BUILD:-$BENCH_ROOT/build-bench}
RUNS=${RUNS:-7}
ENTRIES=${ENTRIES:-20000}

if [ -z "${LIVETV_OPEN_INNER:-}" ]; then
    bench_build "$BUILD" livetv_open_bench bench_m3u
    exec env LIVETV_OPEN_INNER=1 BUILD="$BUILD" RUNS="$RUNS" ENTRIES="$ENTRIES" \
        xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" bash "$0"
fi
export XDG_CONFIG_HOME=$BENCH_WORK/config XDG_DATA_HOME=$BENCH_WORK/data XDG_CACHE_HOME=$BENCH_WORK/cache
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software

# A provider's list as m3u.sh writes it (groups, countries, logos, option lines, CRLF), its
# logos on a closed loopback port so none is fetched from outside.
awk -v n="$ENTRIES" 'BEGIN {
    split("ae sa eg qa us gb fr de kw ma", country, " ")
    split("News;General|Sports|Movies|Kids|Entertainment|Music|Undefined|Documentary|Religious|Series", group, "|")
    split("MBC|Rotana|Sky News|قناة|beIN Sports|Channel|الجزيرة|TF1|Al Arabiya|Dubai TV|CBC|Fox Sports", name, "|")
    printf "#EXTM3U\r\n"
    for (i = 1; i <= n; i++) {
        printf "#EXTINF:-1 tvg-id=\"Ch%d.%s@SD\" tvg-logo=\"https://127.0.0.1:9/logo/%d.png\" group-title=\"%s\",%s %d\r\n",
            i, country[i % 10 + 1], i, group[i % 10 + 1], name[i % 12 + 1], i
        if (i % 10 == 0) printf "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux)\r\n"
        printf "https://cdn%d.example/live/%d/index.m3u8\r\n", i % 50, i
    }
}' > "$BENCH_WORK/list.m3u"
echo "input: $ENTRIES entries, $(wc -c < "$BENCH_WORK/list.m3u") bytes"

median() { sort -n | sed -n "$(((RUNS + 1) / 2))p"; }
open_s=$("$BUILD/bench/livetv_open_bench" "$BENCH_WORK/list.m3u" "$RUNS" | awk '$1 == "open:" { print $2 }' | median)
open_ms=$(awk -v s="$open_s" 'BEGIN { printf "%.3f", s * 1000 }')
parse=$("$BUILD/bench/bench_m3u" "$BENCH_WORK/list.m3u" "$RUNS")
parse_ms=$(echo "$parse" | sed -n 's/^ours_ingest_ms=//p')
echo "open the section, first rail on screen: $open_ms ms (median of $RUNS, software scene graph)"
echo "parse and curate the same list (bench_m3u): $parse_ms ms"
bench_speedup "$parse_ms" "$open_ms"
