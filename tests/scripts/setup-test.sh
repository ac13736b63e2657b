#!/usr/bin/env bash
# Runs scripts/setup.sh from a copy of the repository's scripts, with stand-ins for id, dpkg-query,
# apt-get and sudo on a PATH of its own, and checks what it does as root, with sudo and without.
set -uo pipefail
source_dir=${1:?usage: setup-test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$1]: $2"
    failures=$((failures + 1))
}

# A copy of the scripts with the fonts and icons already fetched, so that only apt-get matters.
mkdir -p "$work/repo/scripts/npm" "$work/repo/third_party/npm"
cp "$source_dir/scripts/setup.sh" "$work/repo/scripts/"
printf 'alpha-dev\nbeta-tools\n' >"$work/repo/scripts/packages.txt"
echo '{}' >"$work/repo/scripts/npm/package.json"
touch -d '1 hour ago' "$work/repo/scripts/npm/package.json"
touch "$work/repo/third_party/npm/.installed"

# Args: case name, user id, sudo present (yes/no), installed packages (space separated).
run_setup() {
    local bin="$work/$1/bin"
    mkdir -p "$bin"
    for tool in bash env grep dirname find head cp mkdir touch cat; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    printf '#!/bin/bash\necho %s\n' "$2" >"$bin/id"
    printf '#!/bin/bash\nfor p in %s; do echo "ii  $p"; done\n' "$4" >"$bin/dpkg-query"
    printf '#!/bin/bash\necho "apt-get $*" >>"%s"\n' "$work/$1/calls" >"$bin/apt-get"
    printf '#!/bin/bash\necho "npm $*" >>"%s"\n' "$work/$1/calls" >"$bin/npm"
    if [ "$3" = yes ]; then printf '#!/bin/bash\necho "sudo $*" >>"%s"\n"$@"\n' "$work/$1/calls" >"$bin/sudo"; fi
    chmod +x "$bin"/*
    touch "$work/$1/calls"
    PATH="$bin" bash "$work/repo/scripts/setup.sh" >"$work/$1/out" 2>&1
}

# name | uid | sudo | installed | status | calls (grep -x, one per ;) | output must contain
cases=(
    "root-missing|0|no||0|apt-get install -y -qq --no-install-recommends alpha-dev beta-tools|installing alpha-dev beta-tools"
    "user-with-sudo|1000|yes||0|sudo apt-get install -y -qq --no-install-recommends alpha-dev beta-tools|installing alpha-dev beta-tools"
    "user-without-sudo|1000|no|alpha-dev|1||beta-tools"
    "user-without-sudo-nothing-missing|1000|no|alpha-dev beta-tools|0||"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name uid sudo installed want_status want_calls want_out <<<"$row"
    run_setup "$name" "$uid" "$sudo" "$installed"
    status=$?
    out="$work/$name/out"
    calls="$work/$name/calls"
    [ "$status" -eq "$want_status" ] || fail "$name" "exit status $status, expected $want_status: $(cat "$out")"
    if [ -n "$want_calls" ]; then
        grep -qxF "$want_calls" "$calls" || fail "$name" "expected the call '$want_calls', got: $(cat "$calls")"
    elif [ -s "$calls" ]; then
        fail "$name" "expected no apt-get, sudo or npm call, got: $(cat "$calls")"
    fi
    if [ -n "$want_out" ]; then grep -qF -- "$want_out" "$out" || fail "$name" "output lacks '$want_out': $(cat "$out")"; fi
    # Without sudo the script must say what it needs, not fail on a missing command.
    if [ "$name" = user-without-sudo ]; then
        grep -q 'as root' "$out" || fail "$name" "output does not say to run as root: $(cat "$out")"
        grep -q 'command not found' "$out" && fail "$name" "output shows a missing command: $(cat "$out")"
    fi
done

[ "$failures" -eq 0 ] && echo "all set-up cases pass"
exit $((failures > 0))
