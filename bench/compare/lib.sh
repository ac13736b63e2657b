# Shared by the comparison scripts in this folder: building the bench targets, serving a body
# from loopback, timing a command (wall, CPU, peak memory) and the closing "speedup: X" line.
# Source it after `set -euo pipefail`; it sets BENCH_ROOT and BENCH_WORK (removed on exit).

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BENCH_WORK=$(mktemp -d)
BENCH_SERVER_PID=
bench_cleanup() {
    [ -n "$BENCH_SERVER_PID" ] && kill "$BENCH_SERVER_PID" 2>/dev/null || true
    rm -rf "$BENCH_WORK"
}
trap bench_cleanup EXIT

# bench_build BUILD TARGET...: configures BUILD (Release) if needed and builds the targets; the
# log is shown only when something fails. Every script shares one configuration, so whichever
# runs first sets up the folder for all of them.
# bench_hevc_eac3_source MEDIA_DIR: prints the path of a 5-minute 1080p HEVC 10-bit + E-AC-3 5.1
# MKV, made once in MEDIA_DIR and kept (encoding it takes minutes).
bench_hevc_eac3_source() {
    local input=$1/hevc10-eac3-1080p-5min.mkv
    if [ ! -s "$input" ]; then
        mkdir -p "$1"
        echo "making $input (once)" >&2
        ffmpeg -nostdin -v error -y \
            -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=300" \
            -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=300" \
            -vf format=yuv420p10le -c:v libx265 -preset ultrafast \
            -x265-params "log-level=error:keyint=48:min-keyint=48:bitrate=8000:vbv-maxrate=8000:vbv-bufsize=16000" \
            -c:a eac3 -ac 6 -b:a 640k "$input.part.mkv"
        mv "$input.part.mkv" "$input"
    fi
    echo "$input"
}

bench_build() {
    local build=$1 log
    shift
    log=$(mktemp)
    if ! { [ -f "$build/build.ninja" ] || cmake -S "$BENCH_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
       ! cmake --build "$build" --target "$@" -j"${BENCH_JOBS:-4}" >>"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# bench_serve_body SIZE_MIB SERVE-COMMAND...: writes SIZE_MIB random MiB to $BENCH_WORK/body.bin,
# starts SERVE-COMMAND with that path appended (it prints its URL and runs until stdin closes) and
# sets BENCH_URL.
bench_serve_body() {
    local size_mib=$1
    shift
    head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$BENCH_WORK/body.bin"
    mkfifo "$BENCH_WORK/keep-open"
    "$@" "$BENCH_WORK/body.bin" <"$BENCH_WORK/keep-open" >"$BENCH_WORK/url" &
    BENCH_SERVER_PID=$!
    exec 3>"$BENCH_WORK/keep-open"
    for _ in $(seq 100); do [ -s "$BENCH_WORK/url" ] && break; sleep 0.05; done
    BENCH_URL=$(head -n1 "$BENCH_WORK/url")
    # Warm the page cache so neither side pays for the first read from disk.
    cat "$BENCH_WORK/body.bin" >/dev/null
}

# bench_measure COMMAND...: runs the command under GNU time with its output in $BENCH_WORK/out
# (shown if it fails); prints "transfer wall cpu rss_kib". The transfer time is the one the
# command prints as "transfer: X s" (the download alone, without loading the program), or the
# wall time when it prints none.
bench_measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$BENCH_WORK/time" "$@" >"$BENCH_WORK/out" 2>&1 ||
        { cat "$BENCH_WORK/out" >&2; return 1; }
    local transfer
    transfer=$(awk '$1 == "transfer:" { print $2 }' "$BENCH_WORK/out")
    awk -v t="$transfer" '{ printf "%s %s %.3f %s\n", (t == "" ? $1 : t), $1, $2 + $3, $4 }' "$BENCH_WORK/time"
}

# bench_speedup THEIRS OURS: the closing line, their figure over ours (time or CPU seconds).
bench_speedup() {
    awk -v a="$1" -v b="$2" 'BEGIN { s = (b > 0 ? a / b : 0); printf (s > 0 && s < 0.01 ? "speedup: %.4f\n" : "speedup: %.2f\n"), s }'
}

# bench_download_compare NAME SIZE_MIB RUNS FETCH-COMMAND...: downloads $BENCH_URL with
# FETCH-COMMAND (URL appended; it prints "transfer: X s") and with the curl command (which
# reports its own transfer time), alternately, RUNS times each; reports the median run of each
# (by transfer time: on a shared machine the best run is a lottery of CPU placement) and the
# speedup in throughput.
bench_download_compare() {
    local name=$1 size_mib=$2 runs=$3 ours theirs
    shift 3
    local -a ours_runs=() theirs_runs=()
    for _ in $(seq "$runs"); do
        ours_runs+=("$(bench_measure "$@" "$BENCH_URL")")
        theirs_runs+=("$(bench_measure curl -s -o /dev/null -w 'transfer: %{time_total} s\n' "$BENCH_URL")")
    done
    ours=$(printf '%s\n' "${ours_runs[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    theirs=$(printf '%s\n' "${theirs_runs[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "loopback download of $size_mib MiB, median of $runs"
    bench_report_download "$name" "$ours" "$size_mib"
    bench_report_download curl "$theirs" "$size_mib"
    # With BENCH_START_OURS set (our command in a mode that transfers nothing), each side's
    # start-up CPU (loading its libraries) is measured apart and taken out of its process CPU.
    if [ -n "${BENCH_START_OURS:-}" ]; then
        local ours_start theirs_start
        # shellcheck disable=SC2086
        ours_start=$(bench_start_cpu "$runs" $BENCH_START_OURS)
        theirs_start=$(bench_start_cpu "$runs" curl -s -o /dev/null file:///dev/null)
        bench_report_transfer_cpu "$name" "$ours" "$ours_start" curl "$theirs" "$theirs_start"
    fi
    bench_speedup "${theirs%% *}" "${ours%% *}"
}

# bench_start_cpu RUNS COMMAND...: the median CPU seconds of COMMAND, run RUNS times.
bench_start_cpu() {
    local runs=$1
    shift
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%U %S" -o "$BENCH_WORK/start" "$@" >/dev/null 2>&1 || true
        awk '{ printf "%.3f\n", $1 + $2 }' "$BENCH_WORK/start"
    done | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# bench_report_transfer_cpu NAME RUN START THEIR-NAME THEIR-RUN THEIR-START: process CPU less
# start-up CPU for both sides, and ours over theirs.
bench_report_transfer_cpu() {
    local cpu_a cpu_b
    cpu_a=$(awk '{ print $3 }' <<<"$2")
    cpu_b=$(awk '{ print $3 }' <<<"$5")
    awk -v n="$1" -v c="$cpu_a" -v s="$3" -v m="$4" -v d="$cpu_b" -v t="$6" 'BEGIN {
        a = c - s; b = d - t
        printf "CPU less start-up: %s %.2f s (start-up %.2f s), %s %.2f s (start-up %.2f s), ratio %.2f\n", n, a, s, m, b, t, (b > 0 ? a / b : 0) }'
}

bench_report_download() {
    local transfer wall cpu rss
    read -r transfer wall cpu rss <<<"$2"
    awk -v n="$1" -v t="$transfer" -v w="$wall" -v c="$cpu" -v r="$rss" -v m="$3" \
        'BEGIN { printf "%-14s %6.3f s transfer %8.1f MiB/s | process: %5.2f s wall %5.2f s CPU %6.1f MiB peak\n", n, t, m / (t > 0 ? t : 0.001), w, c, r / 1024 }'
}

# --- the player comparisons (start-remote, seek-latency, audio-switch, window-play, many-plays) --

# bench_make MEDIA_DIR NAME FFMPEG-ARGS...: makes MEDIA_DIR/NAME once with the ffmpeg CLI (the
# arguments up to the output) and prints its path; kept between runs.
bench_make() {
    local dir=$1 name=$2
    shift 2
    local out=$dir/$name
    if [ ! -s "$out" ]; then
        mkdir -p "$dir"
        echo "making $out (once)" >&2
        ffmpeg -nostdin -v error -y "$@" "$out.part.${name##*.}" || return 1
        mv "$out.part.${name##*.}" "$out"
    fi
    echo "$out"
}

# A 2-minute 1080p HEVC 10-bit + E-AC-3 5.1 MKV, keyframes every 2 s, like a streamed film.
bench_hevc_2min() {
    bench_make "$1" hevc10-eac3-1080p-2min.mkv \
        -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=120" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
        -vf format=yuv420p10le -c:v libx265 -preset ultrafast \
        -x265-params "log-level=error:keyint=48:min-keyint=48:bitrate=8000:vbv-maxrate=8000:vbv-bufsize=16000" \
        -c:a eac3 -ac 6 -b:a 640k
}

# The same picture as 1080p H.264 + AAC in an MP4 whose index (moov) sits at the end, as a
# camera or an encoder without faststart writes it.
bench_h264_mp4_tail_index() {
    bench_make "$1" h264-aac-1080p-2min-tail-index.mp4 \
        -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=120" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
        -c:v libx264 -preset veryfast -b:v 8M -maxrate 8M -bufsize 16M -g 48 -pix_fmt yuv420p \
        -c:a aac -b:a 192k
}

# A minute of 1080p HEVC 10-bit with two E-AC-3 tracks (English at 440 Hz, French at 1000 Hz):
# the pitch tells which track is heard.
bench_two_audio() {
    local video
    video=$(bench_hevc_2min "$1") || return 1
    bench_make "$1" hevc10-two-eac3-1080p-1min.mkv \
        -i "$video" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=60" \
        -map 0:v:0 -map 1:a -map 2:a -t 60 -c:v copy -c:a eac3 -ac 2 -b:a 384k \
        -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre
}

# 70 s of 1080p30 H.264 + AAC in MKV (as pasted links of that kind arrive).
bench_h264_window() {
    bench_make "$1" h264-aac-1080p30-70s.mkv \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=70" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=70" \
        -c:v libx264 -preset veryfast -b:v 6M -g 60 -pix_fmt yuv420p -c:a aac -b:a 160k
}

# bench_many_files MEDIA_DIR: twelve different 15 s 1080p files, one per line: H.264 + AAC and
# HEVC 10-bit + E-AC-3 MKVs and H.264 + AAC MP4s, each with its own picture and pitch.
bench_many_files() {
    local i kind pattern
    for i in $(seq 1 12); do
        pattern=$([ $((i % 2)) -eq 0 ] && echo testsrc2 || echo smptehdbars)
        kind=$((i % 3))
        case $kind in
        0) bench_make "$1/many" "play$i-h264-aac.mkv" \
               -f lavfi -i "$pattern=size=1920x1080:rate=24:duration=15" \
               -f lavfi -i "sine=frequency=$((300 + 50 * i)):sample_rate=48000:duration=15" \
               -c:v libx264 -preset veryfast -g 48 -pix_fmt yuv420p -c:a aac -b:a 160k ;;
        1) bench_make "$1/many" "play$i-hevc10-eac3.mkv" \
               -f lavfi -i "$pattern=size=1920x1080:rate=24:duration=15" \
               -f lavfi -i "sine=frequency=$((300 + 50 * i)):sample_rate=48000:duration=15" \
               -vf format=yuv420p10le -c:v libx265 -preset ultrafast -x265-params "log-level=error:keyint=48" \
               -c:a eac3 -ac 6 -b:a 448k ;;
        2) bench_make "$1/many" "play$i-h264-aac.mp4" \
               -f lavfi -i "$pattern=size=1920x1080:rate=24:duration=15" \
               -f lavfi -i "sine=frequency=$((300 + 50 * i)):sample_rate=48000:duration=15" \
               -c:v libx264 -preset veryfast -g 48 -pix_fmt yuv420p -c:a aac -b:a 160k ;;
        esac || return 1
    done
}

# bench_serve_files BUILD [--rate B/s] [--latency MS] FILE...: serves the files from the
# loopback test server (built in BUILD) and fills BENCH_URLS, one per file in order.
bench_serve_files() {
    local build=$1
    shift
    mkfifo "$BENCH_WORK/keep-open-files"
    "$build/bench/loopback_file_serve" "$@" <"$BENCH_WORK/keep-open-files" >"$BENCH_WORK/urls" &
    BENCH_SERVER_PID=$!
    exec 4>"$BENCH_WORK/keep-open-files"
    local files=0 a
    for a in "$@"; do [ -f "$a" ] && files=$((files + 1)); done
    for _ in $(seq 200); do [ "$(wc -l <"$BENCH_WORK/urls")" -ge "$files" ] && break; sleep 0.05; done
    mapfile -t BENCH_URLS <"$BENCH_WORK/urls"
}

# bench_median VALUES...: the middle value.
bench_median() {
    printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}
