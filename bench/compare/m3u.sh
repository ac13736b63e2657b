#!/usr/bin/env bash
# Parses and curates a generated 100,000-entry M3U channel list (about 15 MB) with our parser,
# against one awk pass counting its #EXTINF lines over the same file (the floor: reading the
# file once), in the same run. Prints both times (median of RUNS) and ends with
# "speedup: X" = awk's time / ours (goal: at least 0.25, within 4 x of awk). Ours starts from the
# bytes in memory (a load parses what its download holds) and spreads a list this large over the
# processors; it also prints its processor time, all threads together.
# usage: bench/compare/m3u.sh   (BUILD_DIR, RUNS and ENTRIES may be set in the environment)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${BUILD_DIR:-$BENCH_ROOT/build-bench}
runs=${RUNS:-7}
entries=${ENTRIES:-100000}
work=$BENCH_WORK

bench_build "$build" bench_m3u
bench=$build/bench/bench_m3u

# Written the way providers write them: header attributes, tvg ids with feed suffixes, logos,
# groups with several parts, quality and status tags, option lines, Arabic and Latin names,
# CRLF line ends, some geo-blocked, plain-http and repeated entries.
awk -v n="$entries" 'BEGIN {
    split("ae sa eg qa us gb fr de kw ma", country, " ")
    split("News;General|Sports|Movies|Kids|Entertainment|Music|Undefined|Documentary|Religious|Series", group, "|")
    split("MBC|Rotana|Sky News|قناة|beIN Sports|Channel|الجزيرة|TF1|Al Arabiya|Dubai TV|CBC|Fox Sports", name, "|")
    printf "#EXTM3U x-tvg-url=\"https://epg.example/guide.xml.gz\"\r\n"
    for (i = 1; i <= n; i++) {
        tag = (i % 5 == 0) ? " (1080p)" : ((i % 7 == 0) ? " [Not 24/7]" : "")
        geo = (i % 97 == 0) ? " [Geo-blocked]" : ""
        printf "#EXTINF:-1 tvg-id=\"Ch%d.%s@SD\" tvg-logo=\"https://logo.example/%d.png\" group-title=\"%s\",%s %d%s%s\r\n",
            i, country[i % 10 + 1], i, group[i % 10 + 1], name[i % 12 + 1], i, tag, geo
        if (i % 10 == 0) printf "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux)\r\n"
        if (i % 13 == 0) printf "#EXTVLCOPT:http-referrer=https://ref%d.example/\r\n", i % 40
        scheme = (i % 61 == 0) ? "http" : "https"
        id = (i % 89 == 0) ? i - 1 : i
        printf "%s://cdn%d.example/live/%d/index.m3u8\r\n", scheme, i % 50, id
    }
}' > "$work/list.m3u"
echo "input: $entries entries, $(wc -c < "$work/list.m3u") bytes"

out=$("$bench" "$work/list.m3u" "$runs")
echo "$out" | head -n 1
ours_ms=$(echo "$out" | sed -n 's/^ours_ingest_ms=//p')

times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    count=$(awk '/^#EXTINF/{n++}END{print n}' "$work/list.m3u")
    times+=($(( $(date +%s%N) - start )))
done
awk_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk -v r="$runs" 'NR == int(r / 2) + 1 { printf "%.3f", $1 / 1e6 }')
echo "awk: count $count #EXTINF lines in ${awk_ms} ms (median of $runs, whole process)"
if [ "$count" != "$entries" ]; then
    echo "awk counted $count entries, not $entries" >&2
    exit 1
fi
bench_speedup "$awk_ms" "$ours_ms"
