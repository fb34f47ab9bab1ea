#!/bin/bash
# The windowed wavric natively on Wayland, to its first picture, against
# the floor: the least wl_shm and xdg-shell client showing the same
# 640 x 480 picture (wayland_floor.cpp). weston runs with its X11 backend
# inside an Xvfb, as in the Wayland tests, with an output on which wavric
# too shows the picture at 640 x 480. weston draws no decorations, so
# wavric draws its own title bar and close button; the floor has none.
# A figure is from the start to weston's last drawing of the program's
# first frame in its X window (run_timed --compositor), after which the
# program is ended with SIGTERM.
# The programs take turns; medians of RUNS runs after 3 warm-up rounds.
#
# usage: bench/wayland.sh BUILD_DIR [RUNS]
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/wayland.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
for program in wavric wavric-snapshot bench/wayland_floor bench/run_timed; do
    [ -e "$build/$program" ] || { echo "wayland.sh: $build/$program is missing; build first" >&2; exit 1; }
done
set +u
source "$bench/../tests/x_server.sh"
source "$bench/../tests/wayland/compositor.sh"
start_xvfb 1200x1000
start_weston 1000x800 1
(cd "$build" && ./wavric-snapshot) | convert png:- -depth 8 "bgra:$work/picture.bgra"

configs=(wavric floor)
declare -A description=(
    [wavric]="wavric, with its title bar and close button"
    [floor]="wayland_floor (wl_shm, xdg-shell)"
)
declare -A times
# run_timed watches weston's X window; the program is a Wayland client.
run() {
    local timed=("$build/bench/run_timed" --compositor "$weston_window" "${wayland_client[@]}")
    case $1 in
    wavric) "${timed[@]}" ./wavric ;;
    floor) "${timed[@]}" ./bench/wayland_floor "$work/picture.bgra" ;;
    esac
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }
cd "$build"
for round in $(seq -3 "$runs"); do
    for config in "${configs[@]}"; do
        took=$(run "$config") || { echo "wayland.sh: a run of $config failed" >&2; exit 1; }
        ((round > 0)) && times[$config]+="$took "
    done
done
echo "weston $(weston --version | sed 's/weston //'), $runs runs each, exec to the settled first picture"
for config in "${configs[@]}"; do
    # shellcheck disable=SC2086  # the list is space-separated on purpose
    printf '%-40s %8s ms\n' "${description[$config]}" "$(median ${times[$config]})"
done
# shellcheck disable=SC2086
awk -v a="$(median ${times[wavric]})" -v b="$(median ${times[floor]})" \
    'BEGIN { printf "wavric / wayland_floor: %.2f  (goal: at most 1.5)\n", a / b }'
