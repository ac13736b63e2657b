#!/usr/bin/env bash
# Builds and runs the unit, net and media tests under AddressSanitizer+UBSan and under
# ThreadSanitizer, each in a build folder of its own (build-asan, build-tsan). Run it before
# stopping work on concurrency-heavy code. Extra arguments go to ctest, for example
# scripts/sanitize.sh -R AVIOReader, and SANITIZERS=thread limits it to one build.
# TESTS names test programs, by their names without "test_", separated by spaces or commas: a
# name picks that program alone when there is one (TESTS=engine_audio: test_engine_audio), else
# every program whose name goes on from it (TESTS=engine: test_engine_*). Only the programs that
# are run are built. JOBS sets the parallelism of the build and of ctest (default: every CPU).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
only=${TESTS:-}
# The tests run: those with one of these labels and none labelled as the screens' are.
labels='unit|net|media'
skipped='ui'

# Every test program with the labels of its tests, one "program label;label" a line, read from
# what the configure wrote for ctest: the tests themselves are listed only once a program is built.
programs_and_labels() {
    local dir=$1
    # Programs whose cases are tests of their own: tests/.../<program>_properties.cmake.
    find "$dir/tests" -name 'test_*_properties.cmake' | while read -r f; do
        sed -n 's/^ *LABELS "\([^"]*\)".*/\1/p' "$f" | sed "s|^|$(basename "$f" _properties.cmake) |"
    done
    # Programs run whole are one test named after them.
    find "$dir/tests" -name CTestTestfile.cmake -exec sed -n \
        's/^set_tests_properties(\[=\[\(test_[a-z0-9_]*\)\]=\] PROPERTIES .* LABELS "\([^"]*\)".*/\1 \2/p' {} +
}

status=0
for kind in ${SANITIZERS:-address,undefined thread}; do
    case $kind in
        thread) dir=build-tsan ;;
        *) dir=build-asan ;;
    esac
    echo "sanitize: $kind in $dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZL_SANITIZE="$kind" \
        -DVEZL_BUILD_BENCH=OFF >/dev/null
    # Only test programs, and of them only those with a test ctest runs here (the fuzz build is
    # not made in a sanitizer folder).
    runnable=$(programs_and_labels "$dir" | awk -v want="$labels" -v skip="$skipped" '{
            n = split($2, l, ";"); ok = 0; bad = 0
            for (i = 1; i <= n; i++) { if (l[i] ~ want) ok = 1; if (l[i] ~ skip) bad = 1 }
            if (ok && !bad) print $1 }' | sort -u)
    if [ -z "$only" ]; then
        targets=$runnable
    else
        all=$(programs_and_labels "$dir" | cut -d' ' -f1 | sort -u)
        targets=
        for name in ${only//,/ }; do
            name=${name#test_}
            if grep -qx "test_$name" <<<"$all"; then
                picked=test_$name
            elif grep -qE "^test_${name}_" <<<"$all"; then
                # Of a group, the programs with tests run here.
                picked=$(grep -E "^test_${name}_" <<<"$runnable" || true)
            else
                echo "sanitize: no test program test_$name or test_${name}_*" >&2
                exit 2
            fi
            if [ -z "$picked" ] || ! grep -qxF "$picked" <<<"$runnable"; then
                echo "sanitize: test_$name has no tests labelled $labels (other than $skipped ones)" >&2
                exit 2
            fi
            targets+="$picked"$'\n'
        done
        targets=$(sort -u <<<"$targets" | sed '/^$/d')
    fi
    echo "sanitize: building" $targets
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
            ctest -L "$labels" -LE "$skipped" -j "$jobs" --output-on-failure "$@"
        else
            # Each program's tests are listed by files of its own in its build folder, which may
            # hold another program's too: ctest is given a test file that reads only its files.
            failed=0
            for t in $targets; do
                program=$(find "$PWD/tests" -name "$t" -type f -executable | head -n 1)
                if [ -z "$program" ]; then
                    echo "sanitize: $t was not built" >&2
                    failed=1
                    continue
                fi
                lists=("${program}"\[*\]_include.cmake)
                if [ ! -e "${lists[0]}" ]; then
                    # A program run whole is one test of its name.
                    ctest --test-dir "$(dirname "$program")" -R "^$t\$" -L "$labels" -LE "$skipped" \
                        --output-on-failure "$@" || failed=1
                    continue
                fi
                run=$PWD/sanitize-runs/$t
                mkdir -p "$run"
                printf 'include("%s")\n' "${lists[@]}" "${program}_properties.cmake" >"$run/CTestTestfile.cmake"
                ctest --test-dir "$run" -L "$labels" -LE "$skipped" -j "$jobs" --output-on-failure "$@" ||
                    failed=1
            done
            exit $failed
        fi
    ) || status=1
done
exit $status
