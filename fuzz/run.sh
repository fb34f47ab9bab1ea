#!/bin/bash
# Runs every fuzz target for a bounded time, in parallel, from seeds made of
# the run-time files the build generates. Fails on any crash, sanitizer
# report, leak, input slower than 10 s, or memory use past the limits.
#   fuzz/run.sh <build directory configured with -DFUZZ=ON> [seconds each, default 60]
# The corpus grows in <build directory>/fuzz-corpus, so later runs start
# where earlier ones stopped; crashing inputs land in <build>/fuzz-crashes.
set -u
build=$(cd "$1" && pwd)
seconds=${2:-60}
targets="driver_file stroke_font text"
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
# bytes), text length, text, then the font file; the programs' three titles.
text_seed() {
    local name=$1 x=$2 y=$3 text=$4
    {
        printf "\\$(printf %03o $((x & 255)))\\$(printf %03o $((x >> 8)))\\000\\000"
        printf "\\$(printf %03o $((y & 255)))\\$(printf %03o $((y >> 8)))\\000\\000"
        printf '\001\001\002\000\000\000'
        printf "\\$(printf %03o ${#text})%s" "$text"
        cat "$build/TRIP.CHR"
    } >"$corpus/seeds-text/$name"
}
text_seed sine 320 10 "Sine Wave"
text_seed cosine 320 250 "CoSine Wave"
text_seed rose 320 108 "Graph of r = a x COS(2 x t)"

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
