#!/bin/bash
# What the window's code costs a run in a terminal: wavric against the same
# program built with the terminal as its only display
# (bench/wavric_terminal_only), each in a terminal played by in_terminal
# (tests/faults) answering as xterm (sixel), with no display in the
# environment. Times are from the start until the picture is written,
# medians of RUNS runs after 3 warm-up runs; the two take turns.
#
# usage: bench/window_cost.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: bench/window_cost.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-31}
helper=$build/obj/tests/faults/in_terminal
for program in wavric bench/wavric_terminal_only obj/tests/faults/in_terminal; do
    [ -e "$build/$program" ] || { echo "window_cost.sh: $build/$program is missing; build first" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
programs=(./wavric ./bench/wavric_terminal_only)
cd "$build"
for ((round = 0; round < runs + 3; round++)); do
    for i in 0 1; do
        report=$(env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color \
            "$helper" --answers xterm --size 100x40:1000x800 key:q "${programs[$i]}")
        [[ $report == status=0\ * ]] || { echo "window_cost.sh: ${programs[$i]} failed: $report" >&2; exit 1; }
        ms=${report#*" drawn_ms="}
        ((round >= 3)) && echo "${ms%% *}" >>"$tmp/$i"
    done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "$tmp/0") b=$(median "$tmp/1")
echo "wavric, in a terminal (sixel):                 $a ms"
echo "wavric with no window code, in a terminal:     $b ms"
echo "ratio: $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')  (goal: at most 1.2)"
