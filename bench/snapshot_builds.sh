#!/bin/bash
# Times snapshot programs of different builds side by side, as whole runs:
# they take turns run by run, in rounds, so that the machine's drift falls
# on all of them alike. Prints each round's median per program, in
# microseconds. Copy each build's program aside first (cp, so that the
# copies' files sit in the page cache alike); they run in BUILD_DIR, beside
# its EGAVGA.BGI and TRIP.CHR, writing to tmpfs.
#
# usage: bench/snapshot_builds.sh BUILD_DIR ROUNDS RUNS PROGRAM...
set -euo pipefail
if [ $# -lt 4 ]; then
    echo "usage: $0 BUILD_DIR ROUNDS RUNS PROGRAM..." >&2
    exit 2
fi
build=$(cd "$1" && pwd)
rounds=$2
runs=$3
shift 3
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
timer="$build/bench/run_timed"
output=$(mktemp -p /dev/shm 2>/dev/null || mktemp)
trap 'rm -f "$output"' EXIT
cd "$build"

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((round = 1; round <= rounds; ++round)); do
    declare -A times=()
    for ((run = 0; run < runs; ++run)); do
        for program in "${programs[@]}"; do
            times[$program]+=" $("$timer" --output "$output" "$program")"
        done
    done
    line="round $round:"
    for program in "${programs[@]}"; do line+="  ${program##*/} $(echo "${times[$program]}" | median)"; done
    echo "$line"
    unset times
done
