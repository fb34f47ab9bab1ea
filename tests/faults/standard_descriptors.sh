#!/bin/bash
# The programs started with standard descriptors closed: no file they open
# may take a closed descriptor's place, or their messages would go into it.
#   standard_descriptors.sh <build directory> snapshot|window
# snapshot: with standard input, standard error or both closed, each
#   snapshot program writes the same PNG as with them open, with the font
#   file and without it.
# window: with standard error closed and no font file, each windowed
#   program shows the built-in-font picture (the font warning must not go
#   into the X connection) and a key ends it with status 0. Needs Xvfb,
#   xdotool and ImageMagick.
set -u
build=$(cd "$1" && pwd)
mode=$2
source "$(dirname "$0")/../x_server.sh"

mkdir "$work/font" "$work/no-font"
cp "$build/EGAVGA.BGI" "$build/TRIP.CHR" "$work/font/"
cp "$build/EGAVGA.BGI" "$work/no-font/"

# closed <which> <command...>: runs the command with those descriptors closed.
closed() {
    local which=$1
    shift
    case $which in
    stdin) "$@" <&- ;;
    stderr) "$@" 2>&- ;;
    stdin+stderr) "$@" <&- 2>&- ;;
    esac
}

if [[ $mode == snapshot ]]; then
    for dir in font no-font; do
        for program in wavric-snapshot petalix-snapshot; do
            (cd "$work/$dir" && timeout 20 "$build/$program" >"$work/expected.png" 2>/dev/null)
            for which in stdin stderr stdin+stderr; do
                (cd "$work/$dir" && closed "$which" timeout 20 "$build/$program" >"$work/out.png")
                status=$?
                if ((status != 0)) || ! cmp -s "$work/out.png" "$work/expected.png"; then
                    fail "$program, $dir, $which closed: status $status, $(stat -c %s "$work/out.png") bytes" \
                        "instead of the $(stat -c %s "$work/expected.png") of the picture"
                else
                    echo "ok: $program, $dir, $which closed: the picture"
                fi
            done
        done
    done
    exit $failed
fi

# 1024 x 768 takes the picture once: the window shows it pixel for pixel.
start_xvfb 1024x768
for program in wavric petalix; do
    (cd "$work/no-font" && "$build/$program-snapshot" >"$work/expected.png" 2>/dev/null)
    (cd "$work/no-font" && exec "$build/$program" 2>&-) &
    program_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" --name "^$program\$" | head -n 1)
    shown=
    deadline=$((SECONDS + 10))
    while [[ $window ]] && kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
        if timeout 10 import -window "$window" "$work/shot.png" 2>/dev/null &&
           compare -metric AE "$work/shot.png" "$work/expected.png" null: 2>/dev/null; then
            shown=yes
            break
        fi
        sleep 0.1
    done
    [[ $shown ]] && timeout 10 xdotool windowfocus --sync "$window" key a
    deadline=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
    kill -KILL "$program_pid" 2>/dev/null
    wait "$program_pid"
    status=$?
    program_pid=
    if [[ ! $shown ]]; then
        fail "$program, stderr closed, no font: the window never showed the built-in-font picture"
    elif ((status != 0)); then
        fail "$program, stderr closed, no font: status $status after a key"
    else
        echo "ok: $program, stderr closed, no font: the built-in-font picture, and a key ends it with 0"
    fi
done
exit $failed
