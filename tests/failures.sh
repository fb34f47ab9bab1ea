#!/bin/bash
# Without a usable driver file or display, graphics mode is not entered: the
# programs print the library's message on stdout and end with status 255,
# without hanging.
#   failures.sh <build directory> <program>...
set -u
build=$(cd "$1" && pwd)
shift
expected=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n" | od -An -c)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check <what> <directory> <env...> -- <program>
check() {
    local what=$1 dir=$2 program=$3
    shift 3
    local out status
    (cd "$dir" && exec env "$@" timeout 20 "$build/$program" >"$work/out" 2>/dev/null)
    status=$?
    out=$(od -An -c "$work/out")
    if [[ $status != 255 || $out != "$expected" ]]; then
        echo "FAIL: $program, $what: status $status, stdout:$out"
        failed=1
    else
        echo "ok: $program, $what"
    fi
}

mkdir "$work/empty" "$work/files"
cp "$build/EGAVGA.BGI" "$build/TRIP.CHR" "$work/files/"
for program in "$@"; do
    check "no driver file" "$work/empty" "$program" DISPLAY="${DISPLAY:-}"
done
# A display number no server listens on: neither its socket nor its lock
# file exists.
absent=97
while [[ -e /tmp/.X11-unix/X$absent || -e /tmp/.X$absent-lock ]]; do absent=$((absent + 1)); done
# Only the windowed programs need a display.
for program in "$@"; do
    [[ $program == *-snapshot ]] && continue
    check "DISPLAY unset" "$work/files" "$program" -u DISPLAY -u WAYLAND_DISPLAY
    check "DISPLAY naming no server" "$work/files" "$program" -u WAYLAND_DISPLAY DISPLAY=:$absent
done
exit $failed
