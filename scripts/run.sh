#!/usr/bin/env bash
# Set-up, build, then start the application with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=${VEZL_BUILD_DIR:-$root/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vezl
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "vezl needs a display. Without one, run it under a virtual X server:" >&2
    echo "  xvfb-run -a scripts/run.sh $*" >&2
    exit 1
fi
exec "$build/vezl" "$@"
