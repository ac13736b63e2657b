#!/usr/bin/env bash
# Installs what the build, the tests and the program need on a Debian 12 machine:
# the Debian packages of scripts/packages.txt that are missing, and the fonts and
# icons from the npm registry into third_party/ (git-ignored). A second run is quick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

wanted=$(grep -v -E '^\s*(#|$)' scripts/packages.txt)
# One dpkg-query for the whole list: a process per package made every run a few seconds slower.
declare -A installed=()
while read -r state name; do
    [ "$state" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $wanted 2>/dev/null || true)
missing=()
for p in $wanted; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
    # apt-get needs root: a minimal Debian has no sudo to get there.
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: these Debian packages are missing: ${missing[*]}" >&2
            echo "setup: installing them needs root, and sudo is not installed: run scripts/setup.sh as root," >&2
            echo "setup: or install them yourself (apt-get install ${missing[*]}) and run it again" >&2
            exit 1
        fi
        sudo_cmd=(sudo)
    fi
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine has no package lists; an old list can miss current versions.
    lists=/var/lib/apt/lists
    if [ -z "$(find "$lists" -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
        "${sudo_cmd[@]}" apt-get update -qq
    fi
    if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
        "${sudo_cmd[@]}" apt-get update -qq
        "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
fi

# Fonts and icons come from the npm registry; versions are pinned in scripts/npm/package.json.
assets="$root/third_party/npm"
stamp="$assets/.installed"
if [ ! -f "$stamp" ] || [ "$root/scripts/npm/package.json" -nt "$stamp" ]; then
    echo "setup: fetching fonts and icons from the npm registry"
    mkdir -p "$assets"
    cp "$root/scripts/npm/package.json" "$assets/package.json"
    (cd "$assets" && npm install --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
    touch "$stamp"
fi
