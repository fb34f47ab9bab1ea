#!/bin/bash
# Runs every fuzz target for a bounded time, in parallel, from seeds made of
# the run-time files the build generates. Fails on any crash, sanitizer
# report, leak, input slower than 10 s, or memory use past the limits.
#   fuzz/run.sh <build directory configured with -DFUZZ=ON> [seconds each, default 60]
# The corpus grows in <build directory>/fuzz-corpus, so later runs start
# where earlier ones stopped; crashing inputs land in <build>/fuzz-crashes.
set -u
build=$(cd "$1" && pwd)
tree=$(cd "$(dirname "$0")/.." && pwd)
seconds=${2:-60}
targets="driver_file stroke_font text terminal_input"
if ! cmake --build "$build" --target fuzzers -j"$(nproc)" >"$build/fuzz-build.log" 2>&1; then
    cat "$build/fuzz-build.log"
    exit 1
fi

corpus=$build/fuzz-corpus
crashes=$build/fuzz-crashes
mkdir -p "$crashes"
for target in $targets; do mkdir -p "$corpus/$target" "$corpus/seeds-$target"; done
cp "$build/EGAVGA.BGI" "$corpus/seeds-driver_file/EGAVGA.BGI"
cp "$build/TRIP.CHR" "$corpus/seeds-stroke_font/TRIP.CHR"
# The text target's input: x, y (4 bytes each), hjust, vjust, size (4
# bytes), text length, copies of the text, text, then the font
# file. Seeds: the programs' titles where they draw them, and a long text
# reaching the screen from the far left.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; \
         printf "\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
text_seed() {
    local name=$1 x=$2 y=$3 hjust=$4 vjust=$5 size=$6 copies=$7 text=$8
    {
        le32 "$x"
        le32 "$y"
        printf "\\$(printf %03o "$hjust")\\$(printf %03o "$vjust")"
        le32 "$size"
        printf "\\$(printf %03o ${#text})"
        printf "\\$(printf %03o "$copies")"
        printf %s "$text"
        cat "$build/TRIP.CHR"
    } >"$corpus/seeds-text/$name"
}
# The titles where the programs draw them (tests/titles.h), size 2, centred.
titles=0
while IFS='|' read -r x y text; do
    text_seed "title$((titles += 1))" "$x" "$y" 1 1 2 0 "$text"
done < <(sed -n 's/^ *{"[a-z]*", "\([^"]*\)", \([0-9]*\), \([0-9]*\),.*/\2|\3|\1/p' "$tree/tests/titles.h")
if ((titles == 0)); then
    echo "FAIL: no titles found in $tree/tests/titles.h"
    exit 1
fi
# At size 10000 a W is some 67 000 pixels wide: 2^15 of them (copies 254)
# reach the screen from the far left.
text_seed far_left $((-(1 << 31) + 3000)) 0 0 2 10000 254 W

# The terminal's input: what terminals answer and keys send, in pieces of
# one byte and of three.
printf '[?63;1;2;4c[6;20;10t[4;800;1000t_Gi=31;OK\[?2;0;1000;1000S[1;5AOPaÃ©'     >"$corpus/seeds-terminal_input/answers-and-keys"
printf ']11;rgb:0/0/0P1$r\[4;800;1000T[?63;1;2;4' >"$corpus/seeds-terminal_input/broken"

for target in $targets; do
    "$build/obj/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
        "$corpus/$target" "$corpus/seeds-$target" >"$build/fuzz-$target.log" 2>&1 &
    eval "pid_$target=$!"
done

failed=0
for target in $targets; do
    eval "wait \$pid_$target"
    status=$?
    log=$build/fuzz-$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    ((${time:-0} > 0)) || time=$seconds
    if [[ $status != 0 || -z $runs ]]; then
        echo "FAIL: fuzz_$target (status $status); the end of $log:"
        tail -n 40 "$log"
        failed=1
    else
        echo "ok: fuzz_$target, $runs executions in $time s ($((runs * 60 / time)) a minute)," \
            "corpus $(ls "$corpus/$target" | wc -l) inputs"
    fi
done
exit $failed
