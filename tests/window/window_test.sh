#!/bin/bash
# The windowed programs on a virtual X server: each window is titled with its
# program's name and shows exactly the snapshot's picture at the largest whole
# scale that fits, redrawn letterboxed when resized; modifier and lock keys
# alone leave it waiting; any other key, a character without a scancode and
# the close button end it with status 0, but a key held down from before the
# start, whose repeats are no new presses. It opens in the desktop's usable
# area; without shared memory (a remote display) it shows the same pixels;
# made smaller than the picture, down to 1 x 1 and 5000 x 1, it shows the
# whole picture scaled down, and so it opens on screens smaller than the
# picture; made huge in little memory, it goes on. 16- and 8-bit
# true-colour screens show the nearest colours. Signals as it starts, the
# server not answering, follow the ending rule. (Signals: tests/faults.)
#   window_test.sh <build directory> <send_close helper> <bind_key helper> <fitted helper>
# Needs Xvfb, xdotool, xset, xprop and ImageMagick.
set -u
build=$(cd "$1" && pwd)
send_close=$2
bind_key=$3
fitted=$4
source "$(dirname "$0")/../x_server.sh"
require "xvfb, xdotool, x11-xserver-utils, x11-utils, imagemagick" Xvfb xdotool xset xprop import compare convert

# 1600 x 1200 takes the picture twice over with room for a title bar, not
# three times.
start_xvfb 1600x1200
# A character without a scancode: bound to a keycode no key of a usual
# keyboard has, it reaches the program as text alone.
"$bind_key" EuroSign

# start <program>: runs it from the build directory and sets program_pid,
# and window once it has a visible window with the program's name.
start() {
    local program=$1
    (cd "$build" && exec "./$program") &
    program_pid=$!
    focus_window "$program"
}


# start_waiting <program>: starts it and returns once its window shows the
# finished picture, i.e. the program waits for its key.
start_waiting() {
    start "$1" || return 1
    expected_picture "$work/$1.png" 2 1280 960
    shows "$work/expected.png"
}

# picture_check <program>: starts it and checks its window; leaves it waiting.
picture_check() {
    local program=$1
    if ! start "$program"; then
        fail "$program: no visible window titled '$program'"
        return 1
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    expected_picture "$work/$program.png" 2 1280 960
    if [[ ${WIDTH}x$HEIGHT != 1280x960 ]]; then
        fail "$program: window is ${WIDTH}x$HEIGHT, not the picture at scale 2"
    elif ! shows "$work/expected.png"; then
        fail "$program: window differs from the snapshot scaled 2x in $(<"$work/differing") pixels"
    else
        echo "ok: $program: window titled '$program' shows the snapshot's pixels at scale 2"
    fi
}

for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png")
done

# key_ends_wait <program>: key a must end the waiting program with status 0.
key_ends_wait() {
    xdotool key a
    finish
    if [[ $status == 0 ]]; then
        echo "ok: $1: key a ends the wait with status 0"
    else
        fail "$1: key a: status $status"
    fi
}

picture_check petalix && key_ends_wait petalix
[[ $program_pid ]] && finish

# Modifier and lock keys alone leave wavric waiting, each pressed after
# others (xdotool binds a key missing from the map for the moment of its
# press). A resize sent after them on the same connection shows they have
# been read: the program redraws for the new size only after handling the
# keys before it.
mapfile -t modifiers < <(awk '!/^#/ && NF { print $1 }' "$(dirname "$0")/../modifier_keys.txt")
if picture_check wavric; then
    xdotool key "${modifiers[@]}" windowmove "$window" 0 0 windowsize "$window" 1500 1100
    expected_picture "$work/wavric.png" 2 1500 1100
    shows "$work/expected.png"
    redrawn=$?
    if ! kill -0 "$program_pid" 2>/dev/null; then
        fail "wavric: one of ${modifiers[*]} ended the wait"
    else
        if ((redrawn != 0)); then
            fail "wavric: not redrawn at scale 2 centred on black in a 1500x1100 window" \
                "($(<"$work/differing") pixels differ)"
        else
            echo "ok: wavric: ${modifiers[*]} alone leave it waiting; redrawn centred at scale 2 when resized"
        fi
        xdotool windowsize "$window" 1000 700
        expected_picture "$work/wavric.png" 1 1000 700
        shows "$work/expected.png" ||
            fail "wavric: not redrawn at scale 1 in a 1000x700 window ($(<"$work/differing") pixels differ)"
        key_ends_wait wavric
    fi
fi
[[ $program_pid ]] && finish

# ends_wait <what> <command...>: starts wavric and, once the picture is
# finished, runs the command, which must end the program with status 0.
ends_wait() {
    local what=$1
    shift
    if ! start_waiting wavric; then
        fail "wavric: no finished picture to end with $what"
        kill -KILL "$program_pid"
        finish
        return
    fi
    "$@"
    finish
    if [[ $status == 0 ]]; then
        echo "ok: wavric: $what ends the wait with status 0"
    else
        fail "wavric: $what: status $status"
    fi
}
close_button() { "$send_close" "$window"; }

for key in F1 Left Return ctrl+c EuroSign; do
    ends_wait "key $key" xdotool key "$key"
done
ends_wait "close button" close_button

# Large scales on a screen of 3400 x 2600: scale 5 as opened, and 4,
# centred on black, once resized.
kill "$xvfb_pid" && wait "$xvfb_pid"
start_xvfb 3400x2600
if start petalix; then
    expected_picture "$work/petalix.png" 5 3200 2400
    if shows "$work/expected.png"; then
        echo "ok: petalix: the snapshot's pixels at scale 5"
    else
        fail "petalix: window differs from the snapshot scaled 5x in $(<"$work/differing") pixels"
    fi
    xdotool windowsize "$window" 2600 2000
    expected_picture "$work/petalix.png" 4 2600 2000
    if shows "$work/expected.png"; then
        echo "ok: petalix: redrawn centred at scale 4 in a 2600x2000 window"
    else
        fail "petalix: not redrawn at scale 4 in a 2600x2000 window ($(<"$work/differing") pixels differ)"
    fi
    xdotool key a
else
    fail "petalix: no visible window on a 3400x2600 screen"
fi
finish

# A server without shared memory, as a display on another machine is: the
# same pixels, sent in requests, and redrawn when resized.
kill "$xvfb_pid" && wait "$xvfb_pid"
start_xvfb 1600x1200 -extension MIT-SHM
if picture_check petalix; then
    xdotool windowsize "$window" 1000 700
    expected_picture "$work/petalix.png" 1 1000 700
    shows "$work/expected.png" && echo "ok: petalix, no shared memory: redrawn at scale 1 in a 1000x700 window" ||
        fail "petalix, no shared memory: not redrawn in a 1000x700 window ($(<"$work/differing") pixels differ)"
    key_ends_wait petalix
fi
[[ $program_pid ]] && finish

# Smaller than the picture, and of odd shapes, on a screen wide enough for
# 5000 x 1: the picture as fit puts and paints it (fit_test checks fit).
fitted_picture() {
    "$fitted" "$work/$1.png" "${@:2}" >"$work/expected.ppm" && convert "$work/expected.ppm" "$work/expected.png"
}
kill "$xvfb_pid" && wait "$xvfb_pid"
start_xvfb 5120x1200
# A desktop whose usable area (a window manager's _NET_WORKAREA) is
# 1400 x 1100 at 100, 50: the largest whole scale that fits it with room
# for a title bar, centred in it.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "100, 50, 1400, 1100, 0, 0, 0, 0"
if start petalix; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [[ ${WIDTH}x$HEIGHT+$X+$Y == 1280x960+160+120 ]]; then
        echo "ok: petalix: opened at scale 2, centred in the desktop's usable area"
    else
        fail "petalix: opened as ${WIDTH}x$HEIGHT+$X+$Y, not 1280x960+160+120 in the usable area"
    fi
    for size in 1x1 400x300 639x479 5000x1 1x700; do
        xdotool windowsize "$window" "${size%x*}" "${size#*x}"
        fitted_picture petalix "${size%x*}" "${size#*x}"
        if shows "$work/expected.png"; then
            echo "ok: petalix: the whole picture scaled down in a $size window"
        else
            fail "petalix: not the picture scaled down in a $size window ($(<"$work/differing") pixels differ)"
        fi
    done
    xdotool key a
    finish
    [[ $status == 0 ]] && echo "ok: petalix: a key ends it after the small sizes" ||
        fail "petalix: key a after the small sizes: status $status"
else
    fail "petalix: no visible window on a 5120x1200 screen"
fi

# With 300 MB of address space, made far larger than that memory would
# hold whole (9000 x 9000, then the largest X window), and small again: it
# goes on, and shows the picture at the small size. (Not under
# AddressSanitizer, whose shadow memory needs more.)
if [[ ${ADDRESS_SPACE_LIMITS-yes} != no ]]; then
    (cd "$build" && ulimit -v 300000 && exec ./petalix) &
    program_pid=$!
    if focus_window petalix; then
        xdotool windowsize "$window" 9000 9000
        sleep 0.5
        xdotool windowsize "$window" 32767 32767
        sleep 0.5
        xdotool windowsize "$window" 1000 700
        fitted_picture petalix 1000 700
        if shows "$work/expected.png"; then
            echo "ok: petalix: in 300 MB, made huge and small again, it shows the picture"
        else
            fail "petalix: in 300 MB, made huge and small again: not the picture ($(<"$work/differing") pixels differ)"
        fi
        xdotool key a
        finish
        [[ $status == 0 ]] || fail "petalix: in 300 MB, made huge and small again: key a: status $status"
    else
        fail "petalix: no visible window in 300 MB of address space"
        finish 1
    fi
fi

# A usable area of numbers that lie off the screen, or overflow any sum of
# them, is no area: the window opens inside the screen as on one without.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "2147483600, 2147483600, 4294967295, 4294967295"
if start petalix; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [[ ${WIDTH}x$HEIGHT+$X+$Y == 1280x960+1920+120 ]]; then
        echo "ok: petalix: an area off the screen is taken for the whole screen"
    else
        fail "petalix: with an area off the screen, opened as ${WIDTH}x$HEIGHT+$X+$Y, not 1280x960+1920+120"
    fi
    xdotool key a
    finish
else
    fail "petalix: no visible window with an area off the screen"
fi
xprop -root -remove _NET_WORKAREA

# A key held down from before the start repeats (soon, at this rate) into
# the window: no new press. Its release is none either; the next press is.
xset r rate 100 50
xdotool keydown a
if start_waiting wavric; then
    # Many repeats' time.
    sleep 1
    if ! kill -0 "$program_pid" 2>/dev/null; then
        fail "wavric: a key held from before the start ended it"
    else
        xdotool keyup a
        sleep 0.3
        if ! kill -0 "$program_pid" 2>/dev/null; then
            fail "wavric: releasing the key held from before ended it"
        else
            xdotool key b
            finish
            [[ $status == 0 ]] && echo "ok: wavric: a key held from before the start leaves it waiting; the next ends it" ||
                fail "wavric: key b after the held key: status $status"
        fi
    fi
else
    xdotool keyup a
    fail "wavric: no finished picture with a key held from before"
fi
[[ $program_pid ]] && kill -KILL "$program_pid" 2>/dev/null; [[ $program_pid ]] && finish

# The ending rule holds from the program's start, before a display is
# chosen: with the server stopped, the program is somewhere in its start or
# its open when the signal comes, as soon as its handler is in place.
# The subshell that starts it catches SIGINT and SIGTERM too (this script's
# traps) until it execs the program: only the program's own handler counts.
handles_interrupt() {
    [[ $(readlink "/proc/$1/exe" 2>/dev/null) == */wavric ]] &&
        (( 0x$(awk '/^SigCgt/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0) & 2 ))
}
kill -STOP "$xvfb_pid"
for signal in INT TERM; do
    (cd "$build" && exec ./wavric) &
    program_pid=$!
    deadline=$((SECONDS + 10))
    until handles_interrupt "$program_pid" || ((SECONDS >= deadline)); do sleep 0.001; done
    kill "-$signal" "$program_pid"
    finish 10
    expected=$([[ $signal == INT ]] && echo 0 || echo $((128 + 15)))
    if [[ $status == "$expected" ]]; then
        echo "ok: wavric: SIG$signal as it starts, the server not answering: status $status"
    else
        fail "wavric: SIG$signal as it starts, the server not answering: status $status, not $expected"
    fi
done
kill -CONT "$xvfb_pid"

# 16-bit (5, 6 and 5 bits of red, green and blue) and 8-bit (3, 3, 2)
# true-colour screens: the picture through the visual's masks, each pixel
# the nearest colour of its palette entry, which a screenshot shows within a
# level of 8 bits. A screen of a palette alone is no window, and says why.
for screen in 16:5,6,5 8:3,3,2; do
    screen_depth=${screen%:*} bits=${screen#*:}
    kill "$xvfb_pid" && wait "$xvfb_pid"
    # -cc 4: true colour on the 8-bit screen, whose default is a palette.
    start_xvfb "800x600x$screen_depth" -cc 4
    if ! start petalix; then
        fail "petalix: no visible window on a $screen_depth-bit screen"
        continue
    fi
    fitted_picture petalix 640 480 "$bits"
    deadline=$((SECONDS + 10))
    until timeout 10 import -window "$window" "$work/shot.png" 2>/dev/null &&
        compare -fuzz 1% -metric AE "$work/shot.png" "$work/expected.png" null: 2>"$work/differing"; do
        ((SECONDS < deadline)) || break
        sleep 0.1
    done
    if ((SECONDS < deadline)); then
        echo "ok: petalix: on a $screen_depth-bit screen, the nearest $bits-bit colour of each palette entry"
    else
        fail "petalix: on a $screen_depth-bit screen, $(<"$work/differing") pixels are not the nearest $bits-bit colours"
    fi
    xdotool key a
    finish
    [[ $status == 0 ]] || fail "petalix: on a $screen_depth-bit screen, key a: status $status"
done
kill "$xvfb_pid" && wait "$xvfb_pid"
start_xvfb 800x600x8
(cd "$build" && ./petalix </dev/null >/dev/null 2>"$work/err")
status=$?
if [[ $status == 255 ]] && grep -q "shows no true colour" "$work/err"; then
    echo "ok: petalix: a screen of a palette alone is no window: $(<"$work/err")"
else
    fail "petalix: on a screen of a palette alone: status $status, stderr: $(<"$work/err")"
fi

# Screens smaller than the picture with room for a frame (16 x 64): the
# first window is the whole picture scaled down, its shape kept, on the
# screen.
for screen in 480x320:341x256 800x400:448x336; do
    screen_size=${screen%:*}
    kill "$xvfb_pid" && wait "$xvfb_pid"
    start_xvfb "$screen_size"
    size=${screen#*:}
    screen_width=${screen_size%x*} screen_height=${screen_size#*x}
    if ! start petalix; then
        fail "petalix: no visible window on a $screen_size screen"
        continue
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    fitted_picture petalix "${size%x*}" "${size#*x}"
    if [[ ${WIDTH}x$HEIGHT != "$size" ]] ||
        ((X < 0 || Y < 0 || X + WIDTH > screen_width || Y + HEIGHT > screen_height)); then
        fail "petalix: on a $screen_size screen, opened as ${WIDTH}x$HEIGHT+$X+$Y, not $size inside the screen"
    elif ! shows "$work/expected.png"; then
        fail "petalix: on a $screen_size screen, not the picture scaled down ($(<"$work/differing") pixels differ)"
    else
        echo "ok: petalix: on a $screen_size screen, the whole picture scaled down to $size inside the screen"
    fi
    xdotool key a
    finish
done
exit $failed
