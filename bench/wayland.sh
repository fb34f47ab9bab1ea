#!/bin/bash
# The windowed wavric natively on Wayland, to its first picture, against
# the minimal SDL2 program by each of SDL's two ways to show pixels: its
# default renderer, and the window's surface. weston runs with its X11
# backend inside an Xvfb, as in the Wayland tests; a figure is from the
# start to weston's last drawing of the program's first frame in its X
# window (run_timed --compositor), after which the program is ended with
# SIGTERM. The programs take turns; medians of RUNS runs after 3 warm-up
# rounds.
#
# usage: bench/wayland.sh BUILD_DIR [RUNS]
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/wayland.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
for program in wavric bench/sdl_window bench/run_timed; do
    [ -x "$build/$program" ] || { echo "wayland.sh: $build/$program is missing; build first" >&2; exit 1; }
done
set +u
source "$bench/../tests/x_server.sh"
source "$bench/../tests/wayland/compositor.sh"
start_xvfb 1600x1200
start_weston 1400x1100 1

configs=(wavric renderer surface)
declare -A description=(
    [wavric]="wavric, window"
    [renderer]="sdl_window, SDL's default renderer"
    [surface]="sdl_window, the window's surface"
)
declare -A times
# run_timed watches weston's X window; the program is a Wayland client.
run() {
    local timed=("$build/bench/run_timed" --compositor "$weston_window" "${wayland_client[@]}")
    case $1 in
    wavric) "${timed[@]}" ./wavric ;;
    renderer) "${timed[@]}" ./bench/sdl_window ;;
    surface) "${timed[@]}" ./bench/sdl_window surface ;;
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
echo "weston $(weston --version | sed 's/weston //'), SDL $(pkg-config --modversion sdl2), $runs runs each"
for config in "${configs[@]}"; do
    # shellcheck disable=SC2086  # the list is space-separated on purpose
    printf '%-45s %8s ms\n' "${description[$config]}" "$(median ${times[$config]})"
done
