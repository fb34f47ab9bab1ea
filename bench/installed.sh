#!/bin/bash
# What the installed command's launcher adds to a run: the snapshot run
# from the build directory against the same snapshot installed (into a
# temporary prefix) and run through its launcher from another directory,
# taking turns, run by run; medians of RUNS runs after 5 warm-up rounds.
#
# usage: bench/installed.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: bench/installed.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-201}
timer=$build/bench/run_timed
[ -x "$timer" ] || { echo "installed.sh: $timer is missing; build first" >&2; exit 1; }
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=$(mktemp -d -p /dev/shm); else tmp=$(mktemp -d); fi
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
mkdir "$tmp/elsewhere"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }'; }
for program in wavric-snapshot petalix-snapshot; do
    : >"$tmp/direct" && : >"$tmp/installed"
    for i in $(seq $((runs + 5))); do
        direct=$(cd "$build" && "$timer" --output "$tmp/out.png" "./$program")
        installed=$(cd "$tmp/elsewhere" && "$timer" --output "$tmp/out.png" "$tmp/prefix/bin/$program")
        if [ "$i" -gt 5 ]; then echo "$direct" >>"$tmp/direct" && echo "$installed" >>"$tmp/installed"; fi
    done
    printf '%-18s %8s ms   installed, through its launcher: %8s ms\n' "$program" \
        "$(median <"$tmp/direct")" "$(median <"$tmp/installed")"
done
