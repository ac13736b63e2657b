#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a corpus folder of its own.
# usage: run-fuzzer.sh BINARY SECONDS CORPUS_DIR
# Inputs that break the target (crash-*, leak-*, timeout-*, oom-*) are kept in CORPUS_DIR.crashes,
# beside the corpus: in the corpus the next run would load them and fail at once on the old
# finding. A run that fails names the inputs it wrote there.
set -euo pipefail
bin=$1 seconds=$2 corpus=${3%/}
if [ ! -x "$bin" ]; then
    echo "fuzzer $bin was not built (the clang fuzz build is missing)" >&2
    exit 1
fi
crashes="$corpus.crashes"
mkdir -p "$corpus" "$crashes"
shopt -s nullglob
# Findings that earlier runs left in the corpus itself leave it.
stale=("$corpus"/crash-* "$corpus"/leak-* "$corpus"/timeout-* "$corpus"/oom-*)
if [ ${#stale[@]} -gt 0 ]; then
    mv -f "${stale[@]}" "$crashes/"
    echo "run-fuzzer: moved ${#stale[@]} earlier finding(s) out of $corpus into $crashes" >&2
fi
declare -A before=()
for f in "$crashes"/*; do before[$f]=1; done
seeds="$(dirname "$0")/../fuzz-seeds/$(basename "$bin")"
args=("$corpus")
[ -d "$seeds" ] && args+=("$seeds")
status=0
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="$crashes/" "${args[@]}" || status=$?
if [ "$status" -ne 0 ]; then
    found=()
    for f in "$crashes"/*; do [ -n "${before[$f]:-}" ] || found+=("$f"); done
    if [ ${#found[@]} -gt 0 ]; then
        echo "run-fuzzer: $(basename "$bin") failed (exit $status); the input(s) that broke it:" >&2
        printf '    %s\n' "${found[@]}" >&2
        echo "run-fuzzer: replay one with: $bin <input>" >&2
    else
        echo "run-fuzzer: $(basename "$bin") failed (exit $status) without writing an input" >&2
    fi
fi
exit "$status"
