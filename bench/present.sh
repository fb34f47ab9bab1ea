#!/bin/bash
# The window's present against the screen's size: for each size an Xvfb of
# that size, the window opened as the programs open it (the largest whole
# scale that fits), present_bench's figures, and the floor under them:
# the X server alone taking an image of the picture's size (shm_floor).
#
# usage: bench/present.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:?usage: bench/present.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-300}
[ -x "${BENCH:-$build/bench/present_bench}" ] || { echo "present.sh: build bench/present_bench first" >&2; exit 1; }
unset WAYLAND_DISPLAY
tmp=$(mktemp -d)
xvfb=
trap 'if [ -n "$xvfb" ]; then kill "$xvfb"; fi; rm -rf "$tmp"' EXIT

printf '%-10s %6s %12s %10s  %s\n' screen scale picture 'floor ms' present
for size in 1280x1024 1920x1080 2560x1440 3840x2160 5120x2880; do
    rm -f "$tmp/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb=$!
    for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
    [ -s "$tmp/display" ] || { echo "present.sh: Xvfb did not start" >&2; exit 1; }
    # The window's room: the screen less its decorations' allowance.
    width=${size%x*} height=${size#*x}
    scale=$(( (width - 16) / 640 < (height - 64) / 480 ? (width - 16) / 640 : (height - 64) / 480 ))
    DISPLAY=":$(cat "$tmp/display")"
    export DISPLAY
    printf '%-10s %6s %12s %10s  %s\n' "$size" "$scale" "$((640 * scale))x$((480 * scale))" \
        "$("$build/bench/shm_floor" $((640 * scale)) $((480 * scale)) "$rounds")" \
        "$("$build/bench/present_bench" "$rounds")"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    xvfb=
done
