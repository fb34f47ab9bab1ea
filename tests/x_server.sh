# Shared by the tests that need a virtual X server; sourced, not run.
# Gives: $work (a temporary directory), fail, $failed, require, start_xvfb <WxH>,
# focus_window, finish [seconds] and ended <what> <status> for the program
# in $program_pid (its stderr in $work/err), and a
# cleanup on exit that ends that program and the server.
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
unset WAYLAND_DISPLAY

# require <Debian packages> <tool...>: ends the test when a tool is missing.
require() {
    local packages=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool not found (Debian packages $packages)"
            exit 1
        fi
    done
}

# start_xvfb <WxH[xD]> [Xvfb option...]: starts an X server on a free
# display of that size and points DISPLAY at it. Depth 24, unless another
# is given, shows the palette's colours exactly.
start_xvfb() {
    rm -f "$work/display"
    mkfifo "$work/display"
    local screen=$1
    [[ $screen == *x*x* ]] || screen+=x24
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "${@:2}" 3>"$work/display" 2>"$work/xvfb.log" &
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

# focus_window <title>: sets window to the program's visible window of that
# title once there is one, and gives it the focus. (Other clients may show
# windows of the same name on a reused display number.)
focus_window() {
    window=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$program_pid" --name "^$1\$" |
             head -n 1)
    [[ $window ]] && timeout 20 xdotool windowfocus --sync "$window"
}

# shows <expected image> [seconds]: true once a screenshot of the window
# equals it, pixel for pixel; the program draws as it goes, so retry while
# it runs, for 10 s unless told. (import hangs when the window has gone.)
shows() {
    local deadline=$((SECONDS + ${2:-10}))
    echo "all (no screenshot)" >"$work/differing"
    while ! timeout 10 import -window "$window" "$work/shot.png" 2>/dev/null ||
          ! compare -metric AE "$work/shot.png" "$1" null: 2>"$work/differing"; do
        kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# expected_picture <picture PNG> <scale> <width> <height>: the picture at
# that scale, centred on black in a width x height window, as
# $work/expected.png.
expected_picture() {
    local picture=$1 scale=$2 width=$3 height=$4
    convert -size "${width}x${height}" xc:black \( "$picture" -sample "$((scale * 100))%" \) \
        -geometry "+$(((width - 640 * scale) / 2))+$(((height - 480 * scale) / 2))" -composite \
        "$work/expected.png"
}

# finish [seconds]: sets status to the program's exit status; one still
# running after that long (20 s) is killed and gets "hung".
finish() {
    local deadline=$((SECONDS + ${1:-20})) hung=
    while kill -0 "$program_pid" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            kill -KILL "$program_pid"
            hung=yes
        fi
        sleep 0.05
    done
    wait "$program_pid"
    status=$?
    [[ $hung ]] && status=hung
    program_pid=
}

# ended <what> <status>: checks the program ended with that status and
# said nothing.
ended() {
    finish
    if [[ $status == "$2" && ! -s $work/err ]]; then
        echo "ok: $1: status $2"
    else
        fail "$1: status $status (not $2); stderr: $(<"$work/err")"
    fi
}
