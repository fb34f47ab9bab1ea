#!/bin/bash
# Times whole runs side by side, in one go: the PNG snapshots against gnuplot
# drawing the same pictures, and the windowed wavric against the least xcb
# program showing a picture (xcb_floor) and gnuplot's x11 terminal, all
# under one Xvfb. A window figure is
# from the start to the moment the window first shows its picture, as the
# X server reports the drawing (run_timed --window); a key then ends the
# run. Programs compared take turns, run by run, so that a change in
# the machine's speed affects them alike. Times are medians of RUNS runs after
# WARMUP runs; memory is the median peak resident set size that
# /usr/bin/time -v reports.
#
# usage: bench/compare.sh BUILD_DIR [RUNS]
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/compare.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-31}
warmup=5
memory_runs=5

for tool in gnuplot Xvfb identify /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
gnuplot -e 'set terminal' 2>&1 | grep -qw x11 ||
    { echo "compare.sh: gnuplot has no x11 terminal (Debian's gnuplot-x11 has; scripts/setup.sh installs it)" >&2; exit 1; }
for program in wavric wavric-snapshot petalix-snapshot EGAVGA.BGI TRIP.CHR bench/xcb_floor bench/run_timed; do
    [ -e "$build/$program" ] || { echo "compare.sh: $build/$program is missing; build first" >&2; exit 1; }
done

# Everything runs on the Xvfb started here.
unset WAYLAND_DISPLAY
# The pictures are written to memory (tmpfs) where there is one, so that a
# disk's journal, the same for every program, does not blur the figures.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=$(mktemp -d -p /dev/shm); else tmp=$(mktemp -d); fi
# Xvfb picks a free display and names it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 200); do
    [ -s "$tmp/display" ] && break
    sleep 0.05
done
[ -s "$tmp/display" ] || { echo "compare.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY

timer="$build/bench/run_timed"
# The snapshots' peer is gnuplot built without X, the quickest to start,
# where one is on the PATH: Debian's gnuplot-nox and gnuplot-x11 exclude
# each other, and the binary unpacked from gnuplot-nox's package will do
# (bench/README.md). Otherwise the gnuplot there is.
png_gnuplot=$(command -v gnuplot-nox || command -v gnuplot)
configs=(wavric-snapshot gnuplot-wave petalix-snapshot gnuplot-rose wavric xcb-floor gnuplot-x11)
declare -A description=(
    [wavric-snapshot]="wavric-snapshot"
    [gnuplot-wave]="${png_gnuplot##*/}, png terminal, same waves"
    [petalix-snapshot]="petalix-snapshot"
    [gnuplot-rose]="${png_gnuplot##*/}, png terminal, same rose"
    [wavric]="wavric, window"
    [xcb-floor]="xcb_floor, xcb and MIT-SHM, one put"
    [gnuplot-x11]="gnuplot, x11 terminal, same waves"
)
# gnuplot's wave script for its x11 terminal, waiting for a key in its window.
{
    echo "set terminal x11 size 640,480 title 'gnuplot-wave'"
    sed '/^set terminal/d' "$bench/wavric.gp"
    echo "pause mouse keypress"
} >"$tmp/wave-x11.gp"

# One run of a configuration; prints its microseconds. Arguments after the
# configuration go before its program (/usr/bin/time and its options).
run() {
    local config=$1
    shift
    case $config in
    wavric-snapshot) "$timer" --output "$tmp/$config.png" "$@" ./wavric-snapshot ;;
    petalix-snapshot) "$timer" --output "$tmp/$config.png" "$@" ./petalix-snapshot ;;
    gnuplot-wave) "$timer" --output "$tmp/$config.png" "$@" "$png_gnuplot" "$bench/wavric.gp" ;;
    gnuplot-rose) "$timer" --output "$tmp/$config.png" "$@" "$png_gnuplot" "$bench/petalix.gp" ;;
    wavric) "$timer" --window wavric "$@" ./wavric ;;
    xcb-floor) "$timer" --window xcb_floor "$@" ./bench/xcb_floor ;;
    gnuplot-x11) "$timer" --window gnuplot-wave "$@" gnuplot "$tmp/wave-x11.gp" ;;
    esac
}

# A run that fails is noted, shown in the summary and made again, so that a
# rare failure is seen without ending the whole measurement.
once() {
    local config=$1 status
    for _ in 1 2 3; do
        run "$@" && return 0
        status=$?
        echo "compare.sh: a run of $config failed with status $status; running it again" >&2
        echo "$config" >>"$tmp/failures"
    done
    return 1
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Takes turns within a group of configurations: warm-up runs, timed runs,
# then runs under /usr/bin/time for the peak memory.
declare -A times memory
measure() {
    for _ in $(seq "$warmup"); do
        for config in "$@"; do once "$config" >/dev/null; done
    done
    for _ in $(seq "$runs"); do
        for config in "$@"; do times[$config]+="$(once "$config") "; done
    done
    for _ in $(seq "$memory_runs"); do
        for config in "$@"; do
            once "$config" /usr/bin/time -v -o "$tmp/time.txt" >/dev/null
            memory[$config]+="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt") "
        done
    done
}

cd "$build"
# The groups apart: a window program's exit, still settling in the kernel
# and the X server, would slow the snapshot run after it.
measure wavric-snapshot gnuplot-wave petalix-snapshot gnuplot-rose
measure wavric xcb-floor gnuplot-x11
for config in wavric-snapshot petalix-snapshot gnuplot-wave gnuplot-rose; do
    size=$(identify -format '%wx%h' "$tmp/$config.png")
    [ "$size" = 640x480 ] || { echo "compare.sh: $config wrote no 640 x 480 PNG" >&2; exit 1; }
done

declare -A ms mib
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, Linux $(uname -r)"
echo "commit: $(git -C "$bench" describe --always --dirty 2>/dev/null || echo unknown)"
echo "gnuplot: $(gnuplot --version), snapshots' peer $png_gnuplot, xcb $(pkg-config --modversion xcb 2>/dev/null || echo '?')"
printf '%d runs each after %d warm-up runs; peak memory over %d runs\n\n' "$runs" "$warmup" "$memory_runs"
printf '%-60s %10s %10s\n' "" "median ms" "peak MiB"
for config in "${configs[@]}"; do
    # shellcheck disable=SC2086  # the lists are space-separated on purpose
    ms[$config]=$(median ${times[$config]} | awk '{ printf "%.2f", $1 / 1000 }')
    # shellcheck disable=SC2086
    mib[$config]=$(median ${memory[$config]} | awk '{ printf "%.1f", $1 / 1024 }')
    printf '%-60s %10s %10s\n' "${description[$config]}" "${ms[$config]}" "${mib[$config]}"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "gnuplot / wavric-snapshot:     $(ratio "${ms[gnuplot-wave]}" "${ms[wavric-snapshot]}")  (goal: at least 15)"
echo "gnuplot / petalix-snapshot:    $(ratio "${ms[gnuplot-rose]}" "${ms[petalix-snapshot]}")  (goal: at least 15)"
echo "snapshot peak memory:          ${mib[wavric-snapshot]} and ${mib[petalix-snapshot]} MiB  (goal: at most 1.5)"
echo "wavric / xcb_floor:            $(ratio "${ms[wavric]}" "${ms[xcb-floor]}")  (goal: at most 2)"
echo "wavric window peak memory:     ${mib[wavric]} MiB  (goal: at most 6)"
echo "wavric / gnuplot x11:          $(ratio "${ms[wavric]}" "${ms[gnuplot-x11]}")  (goal: at most 0.6)"
if [ -s "$tmp/failures" ]; then
    echo
    echo "failed runs, made again:"
    sort "$tmp/failures" | uniq -c
fi
