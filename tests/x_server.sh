# Shared by the tests that need a virtual X server; sourced, not run.
# Gives: $work (a temporary directory), fail, $failed, start_xvfb <WxH>, and
# a cleanup on exit that ends the program in $program_pid and the server.
work=$(mktemp -d)
xvfb_pid=
program_pid=
failed=0
cleanup() {
    [[ $program_pid ]] && kill -KILL "$program_pid" 2>/dev/null
    # Ended normally, the server removes its socket and lock itself.
    [[ $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM
fail() {
    echo "FAIL: $*"
    failed=1
}
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Starts an X server on a free display of the given size and points DISPLAY
# at it. Depth 24 shows the palette's colours exactly.
start_xvfb() {
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local number
    if ! read -r -t 20 number <"$work/display"; then
        echo "FAIL: Xvfb did not start"
        cat "$work/xvfb.log"
        exit 1
    fi
    display_number=$number
    export DISPLAY=:$number
}
