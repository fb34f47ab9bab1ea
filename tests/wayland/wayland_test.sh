#!/bin/bash
# The windowed programs natively on Wayland (weston, with no X server for
# the program): each, in a window titled with its name, shows exactly the
# snapshot's picture at the largest whole scale that fits, in output pixels
# also on a HiDPI output; modifiers alone leave it waiting, another key ends
# it with status 0; the compositor going away ends it at once with status 1
# and a message naming the display.
#   wayland_test.sh <build directory> <find_picture helper>
# Needs weston (and its weston-debug), Xvfb, xdotool, xwd and ImageMagick.
set -u
build=$(cd "$1" && pwd)
find_picture=$2
here=$(dirname "$0")
source "$here/../x_server.sh"
require "weston, xvfb, xdotool, x11-apps, imagemagick" weston Xvfb xdotool xwd convert
source "$here/compositor.sh"

# start <program>: runs it from the build directory as a Wayland client
# and sets program_pid; its stderr goes to $work/err.
start() {
    (cd "$build" && exec "${wayland_client[@]}" "./$1" 2>"$work/err") &
    program_pid=$!
}

# shows <program> <scale>: true once a screenshot of the X server, where
# weston shows its output, has the program's snapshot at that scale, pixel
# for pixel; sets where. Retries for 10 s while the program runs: it draws
# asynchronously, and the compositor shows its frame later still.
shows() {
    local program=$1 scale=$2 deadline=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
        if xwd -root -silent | convert xwd:- "$work/shot.png" &&
           where=$("$find_picture" "$work/shot.png" "$work/$program.png" "$scale"); then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# still_waiting_after <keys...>: true when the program still runs half a
# second after those keys.
still_waiting_after() {
    xdotool key "$@"
    sleep 0.5
    kill -0 "$program_pid" 2>/dev/null
}

for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png")
done
modifiers=(shift ctrl alt Caps_Lock Caps_Lock Num_Lock Num_Lock)

# 1400 x 1100 takes the picture twice over with room for the panel and the
# window's decorations, not three times.
start_xvfb 1600x1200
start_weston 1400x1100 1
log_protocol "$work/protocol"
for program in wavric petalix; do
    start "$program"
    if ! shows "$program" 2; then
        fail "$program: the snapshot scaled 2x is nowhere on the screen; stderr: $(<"$work/err")"
        cp "$work/shot.png" "$build/wayland-$program.actual.png"
    else
        echo "ok: $program: shows the snapshot's pixels at scale 2 (at $where)"
        if grep -qF "set_title(\"$program\")" "$work/protocol"; then
            echo "ok: $program: its window is titled '$program'"
        else
            fail "$program: no window titled '$program' in weston's protocol log"
        fi
        if still_waiting_after "${modifiers[@]}"; then
            echo "ok: $program: ${modifiers[*]} alone leave it waiting"
        else
            fail "$program: one of ${modifiers[*]} ended the wait"
        fi
        xdotool key a
    fi
    finish
    if [[ $status == 0 ]]; then
        echo "ok: $program: key a ends the wait with status 0"
    else
        fail "$program: key a: status $status; stderr: $(<"$work/err")"
    fi
done

# The compositor ended while the program waits.
for program in wavric petalix; do
    [[ $weston_pid ]] || start_weston 1400x1100 1
    start "$program"
    if ! shows "$program" 2; then
        fail "$program: no picture to wait on"
        kill -KILL "$program_pid"
        finish
        continue
    fi
    stop_weston
    finish 2
    if [[ $status == 1 ]] && grep -q "$wayland_socket" "$work/err"; then
        echo "ok: $program: weston ended: status 1, $(head -n 1 "$work/err")"
    else
        fail "$program: weston ended: status $status, stderr: $(<"$work/err")"
    fi
done
# weston without its X server would spin.
stop_weston
kill "$xvfb_pid" && wait "$xvfb_pid"
xvfb_pid=

# HiDPI: an output of 1100 x 900 points at two pixels a point. In points
# the picture fits once; in pixels three times, which is what must show.
start_xvfb 2200x1800
start_weston 1100x900 2
for program in wavric petalix; do
    start "$program"
    if shows "$program" 3; then
        echo "ok: $program: HiDPI output at scale 2: the snapshot's pixels at scale 3 (at $where)"
    else
        fail "$program: HiDPI output at scale 2: the snapshot scaled 3x is nowhere on the screen"
        cp "$work/shot.png" "$build/wayland-hidpi-$program.actual.png"
    fi
    xdotool key a
    finish
    [[ $status == 0 ]] || fail "$program: HiDPI: key a: status $status; stderr: $(<"$work/err")"
done
exit $failed
