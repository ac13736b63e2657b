#!/usr/bin/env bash
# Builds and runs the unit, net and media tests under AddressSanitizer+UBSan and under
# ThreadSanitizer, each in a build folder of its own (build-asan, build-tsan). Run it before
# stopping work on concurrency-heavy code. Extra arguments go to ctest, for example
# scripts/sanitize.sh -R AVIOReader, and SANITIZERS=thread limits it to one build.
# TESTS=engine builds and runs only the test programs test_engine_* (TESTS=platform, ...),
# and JOBS sets the parallelism of the build and of ctest (default: every CPU).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
only=${TESTS:-}
status=0
for kind in ${SANITIZERS:-address,undefined thread}; do
    case $kind in
        thread) dir=build-tsan ;;
        *) dir=build-asan ;;
    esac
    echo "sanitize: $kind in $dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZL_SANITIZE="$kind" \
        -DVEZL_BUILD_BENCH=OFF >/dev/null
    # Only the test executables: the fuzz build is not made in a sanitizer folder. Each program
    # also has its code generators' targets (test_x_autogen, test_x_autogen_timestamp_deps),
    # which are no programs and have no tests of their own.
    targets=$(cmake --build "$dir" --target help | sed -n "s/^\(test_${only:+${only}_}[a-z_]*\):.*/\1/p" |
        grep -v -E '_autogen(_timestamp_deps)?$' | sort -u)
    cmake --build "$dir" -j "$jobs" --target $targets
    (
        cd "$dir"
        # Leak suppressions name functions deep in the stack, so allocations are unwound whole.
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0 \
            LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        # The lock-order checker aborts on GStreamer's deeply nested recursive locks (its own
        # "n_recursive_locks" check fails), taking every test that plays through GStreamer with it.
        export TSAN_OPTIONS="halt_on_error=0 detect_deadlocks=0 suppressions=$root/scripts/tsan.supp"
        if [ -z "$only" ]; then
            ctest -L 'unit|net|media' -LE ui -j "$jobs" --output-on-failure "$@"
        else
            # Each test program's cases are listed in its own build folder (ctest does not go
            # into the folders below it: every test folder is added from tests/).
            failed=0
            for t in $targets; do
                list=$(find tests -name "$t\[1\]_include.cmake" | head -n 1)
                # Without its list ctest would run the whole build folder's tests.
                if [ -z "$list" ]; then
                    echo "sanitize: no test list for $t" >&2
                    failed=1
                    continue
                fi
                ctest --test-dir "$(dirname "$list")" -L 'unit|net|media' -LE ui -j "$jobs" \
                    --output-on-failure "$@" || failed=1
            done
            exit $failed
        fi
    ) || status=1
done
exit $status
