#!/bin/bash
# The windowed programs natively on Wayland (weston, with no X server for
# the program):
# - each, in a window titled with its name, shows exactly the snapshot's
#   picture at the largest whole scale that fits, in output pixels, at
#   output scales 1, 2 and 3 (every picture pixel a square of its colour);
# - weston draws no decorations, so the window draws its own title bar:
#   dragged by it, the window moves; its close button ends the wait with
#   status 0, and its lower right corner resizes it;
# - modifiers alone, and a key held down from before the start, leave it
#   waiting; another key ends it with status 0; SIGTERM with 143;
# - nothing from the libraries on stderr, not even with XCOMPOSEFILE=/dev/null;
# - the compositor going away while it waits: status 1 and a message naming
#   the display; killed at any moment of the start: status 1 and that
#   message once the window was up, else no display (the not-initialized
#   failure, 255), never a crash or a hang;
# - a socket that takes the connection and never answers is no display,
#   within the open's bound;
# - on an output smaller than the picture, the first window fits inside it;
# - a connection handed over in WAYLAND_SOCKET is used, and named in the
#   messages, with a real reason where it holds none.
#   wayland_test.sh <build directory> <find_picture helper> <silent_socket helper>
# Needs weston (and its weston-debug), Xvfb, xdotool, setxkbmap, xmodmap, xwd, ImageMagick and python3.
set -u
build=$(cd "$1" && pwd)
find_picture=$2
silent_socket=$3
here=$(dirname "$0")
source "$here/../x_server.sh"
require "weston, xvfb, xdotool, x11-xkb-utils, x11-xserver-utils, x11-apps, imagemagick, python3" \
    weston Xvfb xdotool setxkbmap xmodmap xwd convert python3
source "$here/compositor.sh"
not_initialized=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n" | od -An -c)

# start <program>: runs it from the build directory as a Wayland client
# and sets program_pid; its stdout goes to $work/out, its stderr to
# $work/err. No Compose table is read, so none can be complained about.
start() {
    (cd "$build" && exec "${wayland_client[@]}" XCOMPOSEFILE=/dev/null "./$1" >"$work/out" 2>"$work/err") &
    program_pid=$!
}

# shows <program> <scale>: true once a screenshot of the X server, where
# weston shows its output, has the program's snapshot at that scale, pixel
# for pixel; sets left and top. Retries for 10 s while the program runs:
# it draws asynchronously, and the compositor shows its frame later still.
shows() {
    local program=$1 scale=$2 deadline=$((SECONDS + 10)) where
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
        if xwd -root -silent | convert xwd:- "$work/shot.png" &&
           where=$("$find_picture" "$work/shot.png" "$work/$program.png" "$scale"); then
            left=${where%,*}
            top=${where#*,}
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# gone <program> <scale>: true once no screenshot shows the program's
# snapshot at that scale, so that what an ended window left on the screen,
# until the compositor draws again, is not taken for a new window's.
gone() {
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        xwd -root -silent | convert xwd:- "$work/shot.png" &&
            ! "$find_picture" "$work/shot.png" "$work/$1.png" "$2" >/dev/null && return 0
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
# The modifier and lock keys, each twice, so that the locks end as they began.
mapfile -t modifiers < <(awk '!/^#/ && $2 != "bound" { print $1; print $1 }' "$(dirname "$0")/../modifier_keys.txt")

# 1400 x 1100 takes the picture twice over with room for the panel and the
# window's decorations, not three times.
start_xvfb 1600x1200
# weston compiles its keymap from the X server's layout names as it starts,
# and keeps it: a keysym xdotool finds on no key of X's map, and binds to a
# spare keycode for the moment, reaches the window as a key it doesn't know,
# rightly the end of the wait. So each key pressed here is on X's map, and
# Mode_switch, on no key of it since xkeyboard-config 2.42 (Debian 13), is
# put on the Menu key.
setxkbmap -option grp:menu_switch
x_map=$(xmodmap -pke)
for key in $(printf "%s\n" "${modifiers[@]}" | uniq); do
    grep -qE "^keycode +[0-9]+ =.* $key( |\$)" <<<"$x_map" ||
        fail "$key is on no key of X's map: it would reach the window as a key weston's map lacks"
done
start_weston 1400x1100 1
log_protocol "$work/protocol"
for program in wavric petalix; do
    start "$program"
    if ! shows "$program" 2; then
        fail "$program: the snapshot scaled 2x is nowhere on the screen; stderr: $(<"$work/err")"
        cp "$work/shot.png" "$build/wayland-$program.actual.png"
        kill -KILL "$program_pid"
        finish
        continue
    fi
    echo "ok: $program: shows the snapshot's pixels at scale 2 (at $left,$top)"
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
    ended "$program: key a" 0
done

# The close button, at the title bar's right end, just above the
# picture's right edge. weston puts a window anywhere on its output, the
# title bar under its panel (32 pixels) too: the program is started again
# until the button is clear of it.
for _ in $(seq 10); do
    gone petalix 2 || fail "petalix: an ended window's picture stays on the screen"
    start petalix
    shows petalix 2 || break
    ((top - 24 >= 32)) && break
    kill -KILL "$program_pid"
    finish
done
if kill -0 "$program_pid" 2>/dev/null; then
    # Dragged by its title bar, the window moves with the pointer.
    ((move = left < 60 ? 40 : -40))
    from=$left,$top
    pointer_to "$((left + 200))" "$((top - 12))"
    xdotool mousedown 1 sleep 0.2 mousemove_relative -- "$move" 0 sleep 0.3 mouseup 1 sleep 0.5
    # The pointer's arrow, drawn over the picture's top, goes to the panel.
    pointer_to 1398 1
    if shows petalix 2 && [[ $left,$top == "$((${from%,*} + move)),${from#*,}" ]]; then
        echo "ok: petalix: dragged by its title bar from $from by $move, to $left,$top"
    else
        fail "petalix: dragged by its title bar from $from by $move: at $left,$top"
    fi
    pointer_to "$((left + 2 * 640 - 16))" "$((top - 11))"
    xdotool click 1 sleep 1
    kill -0 "$program_pid" 2>/dev/null && xwd -root -silent | convert xwd:- "$build/wayland-close.actual.png"
    ended "petalix: the close button (at $((left + 2 * 640 - 16)),$((top - 11)))" 0
    # weston draws its pointer over the windows: back to the panel.
    pointer_to 1398 1
else
    fail "petalix: no window to close"
fi

# Resized by its lower right corner (the band along its edges) below the
# picture's size, to 400 x 300 and then as small as weston lets it be:
# weston sends the sizes (its log has them, with the title bar of 24
# pixels), the window goes on showing what fit makes of the picture
# (fit_test checks that), and a key still ends the wait.
start wavric
if shows wavric 2; then
    width=1280 height=960
    for target in 400x300 1x1; do
        pointer_to "$((left + width - 2))" "$((top + height - 2))"
        xdotool mousedown 1 sleep 0.2 mousemove_relative -- "$((${target%x*} - width))" "$((${target#*x} - height))" \
            sleep 0.3 mouseup 1 sleep 0.5
        size=$(grep -o 'xdg_toplevel@[0-9]*\.configure([1-9][0-9]*, [1-9][0-9]*' "$work/protocol" | tail -n 1)
        size=${size#*(}
        width=${size%%,*} height=$((${size#*, } - 24))
        if [[ $size ]] && ((width < 640 && height < 480)) && kill -0 "$program_pid" 2>/dev/null; then
            echo "ok: wavric: resized towards $target, to ${width}x$height: still showing"
        else
            fail "wavric: resized towards $target: ${width}x$height, running: $(kill -0 "$program_pid" 2>/dev/null && echo yes)"
        fi
    done
    pointer_to 1398 1
    xdotool key a
    ended "wavric: key a in the resized window" 0
else
    fail "wavric: no picture to resize"
    kill -KILL "$program_pid"
    finish
fi

# A key held down from before the start is not the key it waits for: its
# release isn't either. (weston tells the window which keys are down as
# it gets the keyboard.)
xdotool keydown b
start wavric
if ! shows wavric 2; then
    fail "wavric: no picture with a key held from before the start; stderr: $(<"$work/err")"
    xdotool keyup b
elif sleep 0.5 && kill -0 "$program_pid" 2>/dev/null; then
    echo "ok: wavric: a key held from before the start leaves it waiting"
    xdotool keyup b
    sleep 0.5
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "ok: wavric: that key's release leaves it waiting"
    else
        fail "wavric: the release of a key held from before the start ended the wait"
    fi
else
    fail "wavric: a key held from before the start ended the wait"
    xdotool keyup b
fi
xdotool key c
ended "wavric: key c after the held one" 0

start wavric
if shows wavric 2; then
    kill -TERM "$program_pid"
    ended "wavric: SIGTERM while it waits" 143
else
    fail "wavric: no picture to send SIGTERM to"
    kill -KILL "$program_pid"
    finish
fi

# The compositor ended while the program waits.
start petalix
if shows petalix 2; then
    stop_weston
    finish
    if [[ $status == 1 ]] && grep -q "^petalix: .*$wayland_socket" "$work/err"; then
        echo "ok: petalix: weston ended while it waits: status 1, $(<"$work/err")"
    else
        fail "petalix: weston ended while it waits: status $status, stderr: $(<"$work/err")"
    fi
else
    fail "petalix: no picture to wait on"
    kill -KILL "$program_pid"
    finish
fi

# The compositor killed a moment after the program starts, from before it
# connects to while its window shows. Up to the window, the program has
# no display (with no X server and no terminal): the not-initialized
# failure, 255, with why on stderr; after, status 1 with the display named.
for delay in 0 0.005 0.01 0.015 0.02 0.025 0.03 0.04 0.06 0.1 0.2 0.3; do
    start_weston 1400x1100 1
    start wavric
    sleep "$delay"
    kill -KILL "$weston_pid"
    wait "$weston_pid" 2>/dev/null
    weston_pid=
    rm -f "$XDG_RUNTIME_DIR/$wayland_socket" "$XDG_RUNTIME_DIR/$wayland_socket.lock"
    finish
    out=$(od -An -c "$work/out")
    if [[ $status == 1 && ! -s $work/out ]] && grep -q "^wavric: lost .*$wayland_socket" "$work/err"; then
        echo "ok: weston killed ${delay} s after the start: status 1, the display lost"
    elif [[ $status == 255 && $out == "$not_initialized" ]] && grep -q "^wavric: .*$wayland_socket" "$work/err"; then
        echo "ok: weston killed ${delay} s after the start: status 255, no display"
    else
        fail "weston killed ${delay} s after the start: status $status, stdout:$out, stderr: $(<"$work/err")"
    fi
done

# Nothing to reach: no XDG_RUNTIME_DIR, and a socket that never answers.
(cd "$build" && exec env -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0 ./wavric >"$work/out" 2>"$work/err") &
program_pid=$!
finish
if [[ $status == 255 && $(od -An -c "$work/out") == "$not_initialized" ]] &&
   [[ $(grep -vc "^wavric: " "$work/err") == 0 ]] && grep -q "XDG_RUNTIME_DIR" "$work/err"; then
    echo "ok: wavric: no XDG_RUNTIME_DIR: status 255, $(<"$work/err")"
else
    fail "wavric: no XDG_RUNTIME_DIR: status $status, stderr: $(<"$work/err")"
fi
"$silent_socket" "$XDG_RUNTIME_DIR/wayland-silent" &
silent_pid=$!
deadline=$((SECONDS + 10))
until [[ -S $XDG_RUNTIME_DIR/wayland-silent ]] || ((SECONDS >= deadline)); do sleep 0.05; done
(cd "$build" && exec env -u DISPLAY WAYLAND_DISPLAY=wayland-silent ./wavric >"$work/out" 2>"$work/err") &
program_pid=$!
finish
kill "$silent_pid"
wait "$silent_pid"
if [[ $status == 255 && $(od -An -c "$work/out") == "$not_initialized" ]] &&
   grep -q "^wavric: .*did not answer" "$work/err"; then
    echo "ok: wavric: a silent socket is no display: status 255, $(<"$work/err")"
else
    fail "wavric: a silent socket: status $status, stderr: $(<"$work/err")"
fi

# An output smaller than the picture: the window's first size is the
# fit's, inside the output with room for the panel and the title bar, the
# picture's shape kept (its buffer: the picture, and the bar of 24 above).
start_weston 480x320 1
log_protocol "$work/small-protocol"
for program in wavric petalix; do
    start "$program"
    sleep 1
    size=$(grep -o 'create_buffer(new id wl_buffer@[0-9]*, 0, [0-9]*, [0-9]*' "$work/small-protocol" | tail -n 1)
    size=${size##*0, }
    width=${size%,*} height=$((${size#*, } - 24))
    if [[ $size ]] && ((width <= 480 && height + 24 <= 320 - 32 && width > 0 && height > 0)) &&
       ((width * 3 - height * 4 <= 4 && height * 4 - width * 3 <= 4)); then
        echo "ok: $program: on a 480 x 320 output, a first picture of ${width}x$height below its title bar"
    else
        fail "$program: on a 480 x 320 output, a first buffer of ${size:-none}"
    fi
    xdotool key a
    ended "$program: on a 480 x 320 output: key a" 0
done

# A connection handed over in WAYLAND_SOCKET is the one used, and the
# messages name it: the picture shows through it, with no WAYLAND_DISPLAY
# (the choice of display tries the compositor's window for it alone), and
# losing it names it.
# handed <descriptor> <program>: runs the program with WAYLAND_SOCKET set to
# that descriptor, which holds a connection to weston.
handed() {
    (cd "$build" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SCREENPLOTS_DISPLAY XCOMPOSEFILE=/dev/null python3 -c '
import os, socket, sys
connection = socket.socket(socket.AF_UNIX)
connection.connect(sys.argv[1])
os.dup2(connection.fileno(), int(sys.argv[2]))
os.environ["WAYLAND_SOCKET"] = sys.argv[2]
os.execv(sys.argv[3], sys.argv[3:])' "$XDG_RUNTIME_DIR/$wayland_socket" "$1" "./$2" >"$work/out" 2>"$work/err") &
    program_pid=$!
}
stop_weston
start_weston 1400x1100 1
handed 7 wavric
if ! shows wavric 2; then
    fail "wavric: nothing shown through WAYLAND_SOCKET; stderr: $(<"$work/err")"
    kill -KILL "$program_pid"
    finish
else
    echo "ok: wavric: shows the picture through the connection in WAYLAND_SOCKET"
    stop_weston
    finish
    if [[ $status == 1 ]] && grep -q "^wavric: lost the connection to .*WAYLAND_SOCKET=7" "$work/err" &&
       ! grep -q nowhere "$work/err"; then
        echo "ok: wavric: that connection lost: status 1, $(<"$work/err")"
    else
        fail "wavric: the connection in WAYLAND_SOCKET lost: status $status, stderr: $(<"$work/err")"
    fi
fi
# Nothing there: the reason is the program's, never "Success"; and it is
# WAYLAND_SOCKET's, whether WAYLAND_DISPLAY names a compositor too or not.
for socket in abc 99; do
    for named in WAYLAND_DISPLAY=nowhere "-u WAYLAND_DISPLAY"; do
        # shellcheck disable=SC2086 # $named is one option or two
        (cd "$build" && exec env -u DISPLAY -u SCREENPLOTS_DISPLAY $named WAYLAND_SOCKET=$socket ./wavric \
            >"$work/out" 2>"$work/err") &
        program_pid=$!
        finish
        if [[ $status == 255 ]] && grep -q "^wavric: .*WAYLAND_SOCKET=$socket could not be reached: [A-Z]" "$work/err" &&
           ! grep -qE "Success|nowhere" "$work/err"; then
            echo "ok: wavric: WAYLAND_SOCKET=$socket, ${named/#-u /no }: status 255, $(<"$work/err")"
        else
            fail "wavric: WAYLAND_SOCKET=$socket, ${named/#-u /no }: status $status, stderr: $(<"$work/err")"
        fi
    done
done

# weston without its X server would spin.
stop_weston
kill "$xvfb_pid" && wait "$xvfb_pid"
xvfb_pid=

# HiDPI: in points the picture fits once; in pixels three times, which is
# what must show. At scale 2, an output of 1100 x 900 points; at scale 3,
# one of 900 x 700. weston draws them through OpenGL (compositor.sh).
for output in 1100x900:2 900x700:3; do
    size=${output%:*} scale=${output#*:}
    start_xvfb "$((${size%x*} * scale))x$((${size#*x} * scale))"
    start_weston "$size" "$scale" gl
    for program in wavric petalix; do
        start "$program"
        if shows "$program" 3; then
            echo "ok: $program: output scale $scale: the snapshot's pixels at scale 3 (at $left,$top)"
        else
            fail "$program: output scale $scale: the snapshot scaled 3x is nowhere on the screen"
            cp "$work/shot.png" "$build/wayland-scale$scale-$program.actual.png"
        fi
        xdotool key a
        ended "$program: output scale $scale: key a" 0
    done
    stop_weston
    kill "$xvfb_pid" && wait "$xvfb_pid"
    xvfb_pid=
done
exit $failed
