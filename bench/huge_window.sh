#!/bin/bash
# The X11 window made larger than its memory would hold whole: wavric with
# 300 MB of address space, its window resized to 9000 x 9000; the CPU it
# then uses over SECONDS seconds of waiting (from /proc, after a second to
# settle), and its peak resident memory once resized to 32767 x 32767 and
# back to 700 x 500.
#
# usage: bench/huge_window.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: bench/huge_window.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-5}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "huge_window.sh: $tool is missing (scripts/setup.sh --test)" >&2; exit 1; }
done
unset WAYLAND_DISPLAY
tmp=$(mktemp -d)
xvfb= pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"
(cd "$build" && ulimit -v 300000 && exec ./wavric) &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^wavric$' | head -n 1)
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
xdotool windowsize "$window" 9000 9000
sleep 1
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
xdotool windowsize "$window" 32767 32767
sleep 2
xdotool windowsize "$window" 700 500
sleep 1
peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
kill -INT "$pid"
wait "$pid" || { echo "huge_window.sh: wavric failed" >&2; exit 1; }
pid=
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v peak="$peak" 'BEGIN {
    printf "at 9000 x 9000 in 300 MB: %.2f %% of a core over %d s (goal: under 1)\n", 100 * t / hz / s, s
    printf "peak after 32767 x 32767: %.1f MiB (goal: under 100 MB)\n", peak / 1024 }'
