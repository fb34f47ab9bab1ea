#!/bin/bash
# What the windowed wavric costs while it waits for its key, on X11 and
# natively on Wayland (weston with its X11 backend inside an Xvfb): the
# process's CPU time and the wake-ups of its main thread (voluntary context
# switches) over SECONDS seconds of waiting.
#
# usage: bench/idle.sh BUILD_DIR [SECONDS]
set -eo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-10}
source "$bench/../tests/x_server.sh"
source "$bench/../tests/wayland/compositor.sh"
start_xvfb 1600x1200
start_weston 1400x1100 1

cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$program_pid/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$program_pid/status"; }
# measure <what>: the program in $program_pid, once it has settled into its wait.
measure() {
    sleep 2
    local cpu=$(cpu_ms) woken=$(wakeups)
    sleep "$seconds"
    echo "$1: $(awk -v a="$cpu" -v b="$(cpu_ms)" 'BEGIN { print b - a }') ms of CPU and" \
        "$(($(wakeups) - woken)) wake-ups in $seconds s"
    kill "$program_pid"
    wait "$program_pid" || true
}
cd "$build"
./wavric &
program_pid=$!
measure X11
"${wayland_client[@]}" ./wavric &
program_pid=$!
measure Wayland
program_pid=
