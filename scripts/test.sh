#!/usr/bin/env bash
# Set-up, configure, build, then every test. Non-zero on any failure.
# Extra arguments go to ctest (for example: scripts/test.sh -L unit, or -R LoadOptions).
# Under CI (CI=true) warnings are errors and debug information is kept to line tables,
# which compiles noticeably faster on a small machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=${VEZL_BUILD_DIR:-$root/build}
jobs=$(nproc)
# Libraries and tests compile in batches (VEZL_UNITY): much faster on a small machine.
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZL_UNITY=ON)
if [ "${CI:-}" = true ]; then
    # A CI build is only tested, never run as the program: test code at -Og, QML compiled on load.
    # Nor are the benches run there: their scripts build them in a Release folder of their own.
    config+=(-DVEZL_WERROR=ON -DVEZL_FAST_TEST_BUILD=ON -DVEZL_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi
cmake -S . -B "$build" -G Ninja "${config[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
# Many tests wait on loopback servers and GStreamer rather than the processor: two more tests
# than cores keeps a small machine busy without starving the media tests.
# A test that fails is run once more before it counts: under heavy load GStreamer 1.22 now and
# then stalls a loopback HLS start for good (about one run in a hundred at ten test processes on
# six cores; its cause is still being looked for). A failure that comes twice fails the run.
# A crash is never made up for by its repeat: a test process ended by a signal (ctest's
# "***Exception") or a sanitizer report fails the run, and the run's log names it.
log="$build/Testing/test-run.log"
mkdir -p "$(dirname "$log")"
set +e
ctest --output-on-failure -j "$((jobs + 2))" --repeat until-pass:2 "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
crashes=$(grep -E '\*\*\*Exception: |==[0-9]+==ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer' "$log" || true)
if [ -n "$crashes" ]; then
    echo
    echo "test.sh: these test processes crashed (a repeat that passed does not count):"
    echo "$crashes"
    exit 1
fi
exit "$status"
