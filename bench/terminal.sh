#!/bin/bash
# The terminal display's whole runs next to what a user would run instead:
# the time from the start until the picture is written, and the bytes
# written, for each way of drawing, against gnuplot drawing the same waves
# and rose with its sixelgd terminal and chafa showing the snapshot's PNG in
# each format. Every program writes to a terminal played by in_terminal
# (tests/faults), 100 x 40 cells of 10 x 20 pixels, answering as the kind
# of terminal the mode needs. Ours are timed to the last byte of the
# picture, the others, which exit once it is written, to their exit. Times
# are medians of RUNS runs after WARMUP runs; the configurations take turns.
#
# usage: bench/terminal.sh BUILD_DIR [RUNS]
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/terminal.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-21}
warmup=3
helper=$build/obj/tests/faults/in_terminal

for tool in gnuplot chafa; do
    command -v "$tool" >/dev/null || { echo "terminal.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for program in wavric petalix wavric-snapshot petalix-snapshot EGAVGA.BGI TRIP.CHR obj/tests/faults/in_terminal; do
    [ -e "$build/$program" ] || { echo "terminal.sh: $build/$program is missing; build first" >&2; exit 1; }
done
gnuplot -e 'set terminal' 2>&1 | grep -qw sixelgd ||
    { echo "terminal.sh: this gnuplot has no sixelgd terminal" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$tmp/$program.png")
    sed 's/^set terminal png /set terminal sixelgd /' "$bench/$program.gp" >"$tmp/$program.gp"
done

# name | how the terminal answers | which time | command, from the build directory
configs=(
    "wavric, kitty graphics|kitty|drawn|./wavric"
    "wavric, sixel|xterm|drawn|./wavric"
    "wavric, symbols|plain|drawn|./wavric"
    "gnuplot, sixelgd terminal, same waves|xterm|ended|gnuplot $tmp/wavric.gp"
    "chafa, kitty, wavric's PNG|kitty|ended|chafa -f kitty -s 64x24 $tmp/wavric.png"
    "chafa, sixel, wavric's PNG|xterm|ended|chafa -f sixel -s 64x24 $tmp/wavric.png"
    "chafa, symbols, wavric's PNG|plain|ended|chafa -f symbols -s 100x37 $tmp/wavric.png"
    "petalix, kitty graphics|kitty|drawn|./petalix"
    "petalix, sixel|xterm|drawn|./petalix"
    "petalix, symbols|plain|drawn|./petalix"
    "gnuplot, sixelgd terminal, same rose|xterm|ended|gnuplot $tmp/petalix.gp"
    "chafa, sixel, petalix's PNG|xterm|ended|chafa -f sixel -s 64x24 $tmp/petalix.png"
)

# One run: its milliseconds and bytes, into the configuration's files.
run() {
    local name answers which command report end=none
    IFS='|' read -r name answers which command <<<"${configs[$1]}"
    [[ $which == drawn ]] && end=key:q
    # shellcheck disable=SC2086
    report=$(cd "$build" && "$helper" --answers "$answers" --size 100x40:1000x800 "$end" \
        env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color $command)
    [[ $report == status=0\ * ]] || { echo "terminal.sh: $name failed: $report" >&2; return 1; }
    local ms=${report#*" ${which}_ms="}
    echo "${ms%% *}" >>"$tmp/$1.ms"
    local bytes=${report#*" bytes="}
    echo "${bytes%% *}" >"$tmp/$1.bytes"
}

for ((round = 0; round < warmup + runs; round++)); do
    for i in "${!configs[@]}"; do
        ((round == warmup)) && rm -f "$tmp/$i.ms"
        run "$i"
    done
done

median() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf "%-60s %9s %9s\n" "" "median ms" "bytes"
for i in "${!configs[@]}"; do
    IFS='|' read -r name _ <<<"${configs[$i]}"
    median "$tmp/$i.ms" >"$tmp/$i.median"
    printf "%-60s %9.1f %9d\n" "$name" "$(cat "$tmp/$i.median")" "$(cat "$tmp/$i.bytes")"
done
ratio() { awk -v a="$(cat "$tmp/$1.median")" -v b="$(cat "$tmp/$2.median")" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "gnuplot sixel / wavric sixel:    $(ratio 3 1)  (goal: at least 2)"
echo "gnuplot sixel / petalix sixel:   $(ratio 10 8)  (goal: at least 2)"
