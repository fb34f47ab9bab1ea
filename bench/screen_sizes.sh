#!/bin/bash
# The X11 window's first picture on screens of growing size, against the
# banded floor (banded_floor.cpp: the same picture at the same size through
# one reused 1 MiB shared band), side by side under one Xvfb per screen.
# A figure is from the start to the moment the window first shows its
# picture, as the X server reports the drawing (run_timed --window); a key
# then ends the run. The two take turns, run by run. Times are medians of
# RUNS runs after 3 warm-up runs; memory is the median peak resident set
# size of 5 runs that /usr/bin/time -v reports.
#
# usage: bench/screen_sizes.sh BUILD_DIR [RUNS] [SCREEN...]   (screens: 640x480 3840x2160 7680x4320)
set -euo pipefail
build=$(cd "${1:?usage: bench/screen_sizes.sh BUILD_DIR [RUNS] [SCREEN...]}" && pwd)
runs=${2:-21}
screens=("${@:3}")
((${#screens[@]})) || screens=(640x480 3840x2160 7680x4320)
for program in wavric EGAVGA.BGI TRIP.CHR bench/banded_floor bench/run_timed; do
    [ -e "$build/$program" ] || { echo "screen_sizes.sh: $build/$program is missing; build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null && [ -x /usr/bin/time ] ||
    { echo "screen_sizes.sh: Xvfb and /usr/bin/time are needed (scripts/setup.sh --test)" >&2; exit 1; }
unset WAYLAND_DISPLAY
tmp=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
timer=$build/bench/run_timed
cd "$build"
run() {
    case $1 in
    wavric) "$timer" --window wavric "${@:2}" ./wavric ;;
    floor) "$timer" --window banded_floor "${@:2}" ./bench/banded_floor ;;
    esac
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-11s %14s %14s %7s %12s %12s\n' screen "wavric ms" "floor ms" ratio "wavric MiB" "floor MiB"
for screen in "${screens[@]}"; do
    rm -f "$tmp/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb=$!
    for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
    [ -s "$tmp/display" ] || { echo "screen_sizes.sh: Xvfb did not start at $screen" >&2; exit 1; }
    export DISPLAY=":$(cat "$tmp/display")"
    rm -f "$tmp"/*.times "$tmp"/*.memory
    for ((round = 0; round < runs + 3; round++)); do
        for config in wavric floor; do
            us=$(run "$config") || { echo "screen_sizes.sh: $config failed at $screen" >&2; exit 1; }
            ((round >= 3)) && echo "$us" >>"$tmp/$config.times"
        done
    done
    for _ in 1 2 3 4 5; do
        for config in wavric floor; do
            run "$config" /usr/bin/time -v -o "$tmp/time.txt" >/dev/null
            awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt" >>"$tmp/$config.memory"
        done
    done
    a=$(median <"$tmp/wavric.times") b=$(median <"$tmp/floor.times")
    ma=$(median <"$tmp/wavric.memory") mb=$(median <"$tmp/floor.memory")
    awk -v s="$screen" -v a="$a" -v b="$b" -v ma="$ma" -v mb="$mb" \
        'BEGIN { printf "%-11s %14.2f %14.2f %7.2f %12.1f %12.1f\n", s, a / 1000, b / 1000, a / b, ma / 1024, mb / 1024 }'
    kill "$xvfb" && wait "$xvfb" 2>/dev/null || true
    xvfb=
done
echo "goals: at 7680x4320 the ratio at most 1.2 and wavric's peak at most 10 MiB; at 640x480 its peak at most 6 MiB"
