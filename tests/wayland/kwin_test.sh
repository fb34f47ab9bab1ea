#!/bin/bash
# The windowed programs on KWin, which offers fractional scales
# (wp_fractional_scale_v1) and viewports: at output scales of 125 %, 150 %
# and 175 % the screen holds the snapshot at a whole scale, pixel for
# pixel (the largest that fits the output's pixels), not a picture the
# compositor shrank. KWin runs with its X11 backend inside the test's own
# Xvfb, and xwd reads its window.
#   kwin_test.sh <build directory> <find_picture helper>
# Needs kwin-wayland, Xvfb, x11-apps (xwd) and ImageMagick.
set -u
build=$(cd "$1" && pwd)
find_picture=$2
here=$(dirname "$0")
source "$here/../x_server.sh"
require "kwin-wayland, xvfb, x11-apps, imagemagick" kwin_wayland Xvfb xwd convert
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/home"
# Debian gives kwin_wayland a file capability that a container may not
# grant, and then it can't be run at all: a copy has none, and needs none.
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
kwin_pid=
stop_kwin() {
    [[ $kwin_pid ]] && kill "$kwin_pid" 2>/dev/null && wait "$kwin_pid" 2>/dev/null
    kwin_pid=
}
cleanup_kwin() {
    stop_kwin
    cleanup
}
trap cleanup_kwin EXIT

for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png")
done

# shows <program> <scale>: true once a screenshot holds the program's
# snapshot at that scale, pixel for pixel (retried for 10 s).
shows() {
    local deadline=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
        xwd -root -silent | convert xwd:- "$work/shot.png" &&
            "$find_picture" "$work/shot.png" "$work/$1.png" "$2" >/dev/null && return 0
        sleep 0.2
    done
    return 1
}

# An output of 1280 x 960 points: 1600 x 1200 pixels at 125 %, which take
# the picture twice over, and 2240 x 1680 at 175 %, three times.
start_xvfb 2400x1800
for case in 1.25:2 1.5:2 1.75:3; do
    output_scale=${case%:*} picture_scale=${case#*:}
    socket=wayland-kwin-$$-$output_scale
    # Its own: no session bus to find, nor the user's settings.
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" "$work/kwin_wayland" --x11-display "$DISPLAY" --no-lockscreen --socket "$socket" \
        --width 1280 --height 960 --scale "$output_scale" >"$work/kwin.log" 2>&1 &
    kwin_pid=$!
    deadline=$((SECONDS + 30))
    until [[ -S $XDG_RUNTIME_DIR/$socket ]]; do
        if ((SECONDS >= deadline)) || ! kill -0 "$kwin_pid" 2>/dev/null; then
            echo "FAIL: kwin did not start"
            cat "$work/kwin.log"
            exit 1
        fi
        sleep 0.05
    done
    for program in wavric petalix; do
        (cd "$build" && exec env -u DISPLAY WAYLAND_DISPLAY="$socket" XCOMPOSEFILE=/dev/null "./$program" \
            >"$work/out" 2>"$work/err") &
        program_pid=$!
        if shows "$program" "$picture_scale"; then
            echo "ok: $program: output scale $output_scale: the snapshot's pixels at scale $picture_scale"
        else
            fail "$program: output scale $output_scale: the snapshot scaled ${picture_scale}x is nowhere on the screen"
            cp "$work/shot.png" "$build/kwin-$output_scale-$program.actual.png"
        fi
        kill -TERM "$program_pid"
        finish
        [[ $status == 143 && ! -s $work/err ]] ||
            fail "$program: output scale $output_scale: SIGTERM gave status $status; stderr: $(<"$work/err")"
    done
    stop_kwin
done
exit $failed
