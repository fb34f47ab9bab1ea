#!/bin/bash
# Times two or more drawing_bench binaries side by side: rounds in which the
# binaries take turns, pinned to one core, so that the machine's drift over
# minutes falls on all of them alike. Prints, per benchmark and binary, the
# lowest time, the lower quartile and the median of all repetitions.
#
#   bench/side_by_side.sh FILTER BINARY... (run from the build directory,
#   beside EGAVGA.BGI and TRIP.CHR; copy each build's drawing_bench aside)
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 FILTER BINARY..." >&2
    exit 2
fi
filter=$1
shift
rounds=${ROUNDS:-6}
core=${CORE:-1}

for ((round = 0; round < rounds; ++round)); do
    for binary in "$@"; do
        taskset -c "$core" "$binary" --benchmark_filter="$filter" --benchmark_repetitions=3 \
            --benchmark_format=csv 2>/dev/null | sed "s|^|$binary,|"
    done
done | awk -F, '
    # binary, "name", iterations, real_time, cpu_time, time_unit, ...
    $2 !~ /^"/ || $2 ~ /_(mean|median|stddev|cv)"$/ { next }
    { key = $2 " " $1; times[key] = times[key] " " $4; unit[key] = $6 }
    END {
        for (key in times) {
            n = split(substr(times[key], 2), t, " ")
            for (i = 2; i <= n; ++i)  # insertion sort: a few dozen values
                for (j = i; j > 1 && t[j - 1] + 0 > t[j] + 0; --j) { v = t[j]; t[j] = t[j - 1]; t[j - 1] = v }
            split(key, part, " ")
            gsub(/"/, "", part[1])
            printf "%-24s %-28s min %9.1f  q1 %9.1f  median %9.1f %s\n", part[1], part[2], t[1],
                   t[int((n + 3) / 4)], t[int((n + 1) / 2)], unit[key]
        }
    }' | sort
