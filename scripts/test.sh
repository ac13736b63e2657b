#!/usr/bin/env bash
# Set-up, configure, build, then every test. Non-zero on any failure.
# Extra arguments go to ctest (for example: scripts/test.sh -L unit, or -R LoadOptions).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=${VEZL_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
