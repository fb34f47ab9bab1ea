#!/bin/bash
# The terminal display's whole runs next to what a user would run instead:
# the time from the start until the picture is written, and the bytes
# written, for each way of drawing, against gnuplot drawing the same waves
# and rose with its sixelgd terminal and chafa showing the snapshot's PNG in
# each format. Every program writes to a terminal played by in_terminal
# (tests/faults), 100 x 40 cells of 10 x 20 pixels (the symbols also 500 x
# 200, against chafa at full colour drawing the same 320 x 120 cells),
# answering as the kind of terminal the mode needs. Ours are timed to the last byte of the
# picture, the others, which exit once it is written, to their exit. Times
# are medians of RUNS runs after WARMUP runs; the configurations take turns.
#
# usage: [PATH=/tmp/gnuplot-nox/usr/bin:$PATH] bench/terminal.sh BUILD_DIR [RUNS]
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
# The sixel peer is gnuplot built without X where one is on the PATH, the
# quickest to start, as in compare.sh (bench/README.md).
gnuplot=$(command -v gnuplot-nox || command -v gnuplot)
"$gnuplot" -e 'set terminal' 2>&1 | grep -qw sixelgd ||
    { echo "terminal.sh: this gnuplot has no sixelgd terminal" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$tmp/$program.png")
    sed 's/^set terminal png /set terminal sixelgd /' "$bench/$program.gp" >"$tmp/$program.gp"
done

# name | how the terminal answers | which time | cells:pixels | command, from the build directory
normal=100x40:1000x800 large=500x200:5000x4000
same_cells="chafa -f symbols -c full --symbols block+border+space-wide -s 320x120"
configs=(
    "wavric, kitty graphics|kitty|drawn|$normal|./wavric"
    "wavric, sixel|xterm|drawn|$normal|./wavric"
    "wavric, symbols|plain|drawn|$normal|./wavric"
    "${gnuplot##*/}, sixelgd terminal, same waves|xterm|ended|$normal|$gnuplot $tmp/wavric.gp"
    "chafa, kitty, wavric's PNG|kitty|ended|$normal|chafa -f kitty -s 64x24 $tmp/wavric.png"
    "chafa, sixel, wavric's PNG|xterm|ended|$normal|chafa -f sixel -s 64x24 $tmp/wavric.png"
    "chafa, symbols, wavric's PNG|plain|ended|$normal|chafa -f symbols -s 100x37 $tmp/wavric.png"
    "petalix, kitty graphics|kitty|drawn|$normal|./petalix"
    "petalix, sixel|xterm|drawn|$normal|./petalix"
    "petalix, symbols|plain|drawn|$normal|./petalix"
    "${gnuplot##*/}, sixelgd terminal, same rose|xterm|ended|$normal|$gnuplot $tmp/petalix.gp"
    "chafa, sixel, petalix's PNG|xterm|ended|$normal|chafa -f sixel -s 64x24 $tmp/petalix.png"
    "wavric, symbols, 500 x 200 cells (320 x 120 drawn)|plain|drawn|$large|./wavric"
    "chafa, symbols, full colour, wavric's PNG, 320 x 120|plain|ended|$large|$same_cells $tmp/wavric.png"
    "petalix, symbols, 500 x 200 cells (320 x 120 drawn)|plain|drawn|$large|./petalix"
    "chafa, symbols, full colour, petalix's PNG, 320 x 120|plain|ended|$large|$same_cells $tmp/petalix.png"
)

# One run: its milliseconds and bytes, into the configuration's files.
run() {
    local name answers which size command report end=none
    IFS='|' read -r name answers which size command <<<"${configs[$1]}"
    [[ $which == drawn ]] && end=key:q
    # shellcheck disable=SC2086
    report=$(cd "$build" && "$helper" --answers "$answers" --size "$size" "$end" \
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
share() { awk -v a="$(cat "$tmp/$1.bytes")" -v b="$(cat "$tmp/$2.bytes")" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "gnuplot sixel / wavric sixel:    $(ratio 3 1)  (goal: at least 2)"
echo "gnuplot sixel / petalix sixel:   $(ratio 10 8)  (goal: at least 2)"
echo "symbols at 500 x 200 cells:      $(cat "$tmp/12.median") and $(cat "$tmp/14.median") ms  (goal: at most 30)"
echo "their bytes / chafa's:           $(share 12 13) and $(share 14 15)  (goal: at most 1)"
