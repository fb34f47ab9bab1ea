#!/bin/bash
# The windowed programs on sway (headless, drawn with pixman), a tiling
# compositor whose output scale can change while a window shows:
# - the output's scale changed from 1 to 3, and from 3 to 1, while the
#   picture shows: the exact picture at once, at the largest whole scale of
#   the window in the output's pixels, and after 3 to 1 no buffer of the
#   old size kept;
# - a key on the first seat ends the wait, and so does one on a second
#   seat that came after the window opened.
#   sway_test.sh <build directory> <find_picture helper>
# Needs sway (and swaymsg), grim, wtype and python3.
set -u
build=$(cd "$1" && pwd)
find_picture=$2
here=$(dirname "$0")
source "$here/../x_server.sh"
require "sway, grim, wtype, python3" sway swaymsg grim wtype python3

# sway refuses to run as root: it runs as nobody there, in a runtime
# directory of its own, which the test (root) reaches all the same.
runtime=$(mktemp -d)
as_sway=()
if ((EUID == 0)); then
    chown 65534:65534 "$runtime"
    as_sway=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
export XDG_RUNTIME_DIR=$runtime
sway_pid=
cleanup_sway() {
    [[ $sway_pid ]] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    cleanup
    rm -rf "$runtime"
}
trap cleanup_sway EXIT

# The window fills the output, borderless: at scale 3, 600 x 400 points.
printf 'output HEADLESS-1 resolution 1800x1200\ndefault_border none\n' >"$runtime/sway.conf"
"${as_sway[@]}" env HOME="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$runtime/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
deadline=$((SECONDS + 20))
until socket=$(cd "$runtime" && ls wayland-* 2>/dev/null | grep -v lock) && [[ $socket ]] &&
      SWAYSOCK=$(ls "$runtime"/sway-ipc.* 2>/dev/null) && [[ $SWAYSOCK ]]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$sway_pid" 2>/dev/null; then
        echo "FAIL: sway did not start"
        cat "$work/sway.log"
        exit 1
    fi
    sleep 0.05
done
export SWAYSOCK WAYLAND_DISPLAY=$socket
for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png")
done

start() {
    (cd "$build" && exec env -u DISPLAY XCOMPOSEFILE=/dev/null "./$1" >"$work/out" 2>"$work/err") &
    program_pid=$!
}

# shows <program> <scale>: true once a screenshot holds the program's
# snapshot at that scale, pixel for pixel (retried for 10 s).
shows() {
    local deadline=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
        grim "$work/shot.png" 2>/dev/null && "$find_picture" "$work/shot.png" "$work/$1.png" "$2" >/dev/null && return 0
        sleep 0.2
    done
    return 1
}

scale() { swaymsg output HEADLESS-1 scale "$1" >/dev/null; }

# wtype's keyboard is new to the window: a key it pressed at once would be
# down as the window gets that keyboard, so a key from before. It waits.
type_a() { wtype -s 300 a; }

# The bytes of the program's picture buffers mapped now.
buffer_bytes() {
    local range rest bytes=0
    while read -r range rest; do
        [[ $rest == *memfd:picture* ]] && bytes=$((bytes + 0x${range#*-} - 0x${range%-*}))
    done <"/proc/$program_pid/maps"
    echo "$bytes"
}

# 1800 x 1200 pixels take the picture twice over, whatever the scale: at
# scale 3 only with a buffer in the output's pixels.
# check_scale <program> <from> <to>
check_scale() {
    local program=$1 from=$2 to=$3
    scale "$from"
    start "$program"
    if ! shows "$program" 2; then
        fail "$program: at output scale $from, the snapshot scaled 2x is nowhere on the screen"
        cp "$work/shot.png" "$build/sway-$program.actual.png"
    else
        scale "$to"
        if shows "$program" 2 && sleep 0.5 && shows "$program" 2; then
            echo "ok: $program: output scale $from to $to: the snapshot's pixels at scale 2 at once"
        else
            fail "$program: output scale $from to $to: the snapshot scaled 2x is nowhere on the screen"
            cp "$work/shot.png" "$build/sway-$program-$from-$to.actual.png"
        fi
        # Two buffers of the output's size at most.
        local bytes
        bytes=$(buffer_bytes)
        if ((bytes > 0 && bytes <= 2 * (1800 * 1200 * 4 + 4096))); then
            echo "ok: $program: output scale $from to $to: $bytes bytes of picture buffers"
        else
            fail "$program: output scale $from to $to: $bytes bytes of picture buffers, more than two of the output's size"
        fi
    fi
    type_a
    ended "$program: output scale $from to $to: key a" 0
}
check_scale wavric 1 3
check_scale petalix 3 1
scale 1

# The seat a key comes from: wtype's virtual keyboard goes to the last
# seat there is. Asked while it waits to type, sway says which one.
# key_on <seat>
key_on() {
    wtype -s 1500 a &
    local typer=$! seat
    sleep 0.5
    seat=$(swaymsg -t get_seats -r | python3 -c '
import json, sys
print(" ".join(s["name"] for s in json.load(sys.stdin)
               if any(d["type"] == "keyboard" for d in s["devices"])))')
    wait "$typer"
    [[ $seat == "$1" ]] || fail "the key went to seat '$seat', not $1"
}

start wavric
if shows wavric 2; then
    key_on seat0
    ended "wavric: a key on seat0" 0
else
    fail "wavric: no picture to type on"
    kill -KILL "$program_pid"
    finish
fi
start wavric
if shows wavric 2; then
    swaymsg seat seat1 fallback false >/dev/null
    sleep 0.5
    key_on seat1
    ended "wavric: a key on seat1, a seat that came after the window" 0
else
    fail "wavric: no picture to type on"
    kill -KILL "$program_pid"
    finish
fi
exit $failed
