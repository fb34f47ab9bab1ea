#!/bin/bash
# The .exe files under wine, on a virtual X server and in a wine prefix of
# their own: each window shows exactly the snapshot's picture at the largest
# whole scale that fits the screen (2, then 1 on a smaller screen), redrawn
# centred on black when resized; modifier and lock keys alone, and the
# repeats of a key held from before, leave it waiting; other keys and the
# close button end it with status 0; without the
# driver file each program prints the not-initialized message and ends with
# 255; the snapshot programs write the pictures of docs/, which are the
# Linux snapshots' own (tests/docs_pictures.sh).
#   windows_test.sh <build directory> <docs directory> <close_window.exe>
# Needs wine, Xvfb, xdotool and ImageMagick.
set -u
build=$(cd "$1" && pwd)
docs=$2
close_window=$3
source "$(dirname "$0")/../x_server.sh"
require "wine, xvfb, xdotool, imagemagick" wine wineboot wineserver Xvfb xdotool import compare convert

# A prefix of the test's own; wine says nothing of itself, and offers to
# install neither Mono nor Gecko.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { timeout 20 wineserver -k 2>/dev/null; }
trap 'stop_wine; cleanup' EXIT

# start_wine <screen>: a new X server of that size, and a wine server kept
# up until stop_wine (each program would otherwise start one). Wine reads the
# screen's size as its server starts.
start_wine() {
    stop_wine
    [[ $xvfb_pid ]] && kill "$xvfb_pid" && wait "$xvfb_pid"
    start_xvfb "$1"
    wineserver -p
}

# start <program>: runs its .exe from the build directory and sets
# program_pid, and window once the program's window is visible.
start() {
    local program=$1
    (cd "$build" && exec wine "./$program.exe") &
    program_pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$program\$" | head -n 1)
    [[ $window ]] || return 1
    # With no window manager, wine sends keys to the window the pointer is in.
    xdotool mousemove --window "$window" 1 1 && timeout 20 xdotool windowfocus --sync "$window"
}


# picture_check <program> <scale>: starts it and checks its window opened
# at that scale and shows the picture; leaves it waiting.
picture_check() {
    local program=$1 scale=$2
    if ! start "$program"; then
        fail "$program: no visible window titled '$program'"
        return 1
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    expected_picture "$docs/$program.png" "$scale" $((640 * scale)) $((480 * scale))
    if [[ ${WIDTH}x$HEIGHT != $((640 * scale))x$((480 * scale)) ]]; then
        fail "$program: window is ${WIDTH}x$HEIGHT, not the picture at scale $scale"
    elif ! shows "$work/expected.png" 20; then
        fail "$program: window differs from the snapshot scaled ${scale}x in $(<"$work/differing") pixels"
    else
        echo "ok: $program: window titled '$program' shows the snapshot's pixels at scale $scale"
    fi
}

# ends_with <what> <expected status>: the program must end so, in time.
ends_with() {
    finish 30
    if [[ $status == "$2" ]]; then
        echo "ok: $program_name: $1 ends it with status $2"
    else
        fail "$program_name: $1: status $status, not $2"
    fi
}

# ends_wait <program> <what> <command...>: starts the program and, once its
# picture is finished, runs the command, which must end it with status 0.
ends_wait() {
    program_name=$1
    local what=$2
    shift 2
    expected_picture "$docs/$program_name.png" 2 1280 960
    if ! start "$program_name" || ! shows "$work/expected.png" 20; then
        fail "$program_name: no finished picture to end with $what"
        kill -KILL "$program_pid"
        finish
        return
    fi
    "$@"
    ends_with "$what" 0
}

# The prefix, and the runs that need no display.
unset DISPLAY
timeout 120 wineboot -i >/dev/null 2>&1 || fail "wineboot did not set up the prefix"
for program in wavric petalix; do
    (cd "$build" && exec wine "./$program-snapshot.exe") >"$work/$program.png"
    status=$?
    if [[ $status != 0 ]]; then
        fail "$program-snapshot.exe: status $status"
    elif ! compare -metric AE "$work/$program.png" "$docs/$program.png" null: 2>"$work/differing"; then
        fail "$program-snapshot.exe: $(<"$work/differing") pixels differ from the Linux snapshot's"
    else
        echo "ok: $program-snapshot.exe: the Linux snapshot's pixels"
    fi
done

# Without the driver file, in a directory of their own.
mkdir "$work/empty"
printf '\r\nBGI Error: Graphics not initialized (use '"'"'initgraph'"'"')\r\n\r\n' >"$work/message"
for program in wavric petalix wavric-snapshot; do
    (cd "$work/empty" && exec wine "$build/$program.exe") >"$work/out" 2>"$work/err"
    status=$?
    if [[ $status != 255 ]] || ! cmp -s "$work/out" "$work/message" ||
       ! grep -q "^$program: EGAVGA.BGI not found" "$work/err"; then
        fail "$program.exe without EGAVGA.BGI: status $status, stdout '$(<"$work/out")', stderr '$(<"$work/err")'"
    else
        echo "ok: $program.exe without EGAVGA.BGI: the not-initialized message on stdout, the reason on stderr, 255"
    fi
done

# 1600 x 1200 takes the picture twice over, frame included, not three times.
start_wine 1600x1200

# still_waiting <what>: once what came before has been read, the program
# must still wait. A resize shows that it has been: the window is painted
# again only once the input before it is handled.
still_waiting() {
    xdotool windowsize "$window" 1000 700
    expected_picture "$docs/$program_name.png" 1 1000 700
    shows "$work/expected.png" 20
    local redrawn=$?
    if ! kill -0 "$program_pid" 2>/dev/null; then
        fail "$program_name: $1 ended the wait"
    elif ((redrawn != 0)); then
        fail "$program_name: not redrawn at scale 1 centred on black in a 1000x700 window" \
            "($(<"$work/differing") pixels differ)"
    else
        echo "ok: $program_name: $1 leave it waiting; redrawn centred at scale 1 when resized"
    fi
}

# A key held down since before petalix started repeats into its window:
# not a new press.
program_name=petalix
xdotool keydown a
if picture_check petalix 2; then
    still_waiting "the repeats of a key held from before"
    xdotool keyup a mousemove --window "$window" 1 1 key Escape
fi
xdotool keyup a
ends_with "key Escape" 0

program_name=wavric
# The modifier and lock keys every window system has (the others are xkb's).
mapfile -t modifiers < <(awk '!/^#/ && $2 == "all" { print $1 }' "$(dirname "$0")/../modifier_keys.txt")
if picture_check wavric 2; then
    xdotool key "${modifiers[@]}"
    still_waiting "${modifiers[*]} alone"
    xdotool mousemove --window "$window" 1 1 key x
fi
ends_with "key x" 0

close_button() { wine "$close_window" wavric; }
for key in F1 alt+x ctrl+c; do
    ends_wait wavric "key $key" xdotool key "$key"
done
ends_wait wavric "close button" close_button

# On a screen too small for scale 2, scale 1.
start_wine 1024x768
program_name=petalix
picture_check petalix 1 && xdotool key x
ends_with "key x" 0
exit $failed
