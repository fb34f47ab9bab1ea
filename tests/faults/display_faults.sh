#!/bin/bash
# The windowed programs when their surroundings fail, on a virtual X server:
# - Ctrl-C typed on the program's terminal while it waits for its key ends
#   it with status 0, SIGTERM by that signal; either leaves the terminal as
#   it was;
# - the X server dying while it waits ends it at once, with a message naming
#   the display on stderr and status 1;
# - the server dying at moments of the start: a message and status 1 (lost)
#   or the not-initialized failure (gone before it answered), never a
#   crash, a hang or silence;
# - the dead server's display then gives the not-initialized failure.
#   display_faults.sh <build directory> <in_terminal helper>
# Needs Xvfb and xdotool.
set -u
build=$(cd "$1" && pwd)
in_terminal=$2
programs="wavric petalix"
expected=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n" | od -An -c)
source "$(dirname "$0")/../x_server.sh"

# A command that succeeds once the program's window is on the screen.
window_shown() { echo "timeout 20 xdotool search --sync --onlyvisible --name '^$1\$' >/dev/null"; }

start_xvfb 1280x1024
for program in $programs; do
    for case in interrupt:0 signal:TERM:signal15; do
        how=${case%:*}
        report=$(cd "$build" && "$in_terminal" --ready "$(window_shown "$program")" "$how" "./$program" 2>"$work/err")
        if [[ $report == "status=${case##*:} waited=yes "* && $report == *" settings=kept "* ]]; then
            echo "ok: $program, $how while waiting: ${case##*:}"
        else
            fail "$program, $how while waiting: $report $(cat "$work/err")"
        fi
    done
done
kill "$xvfb_pid" && wait "$xvfb_pid"
xvfb_pid=

# kill_xvfb: kills the server as a crash would, leaving its socket behind.
# Its lock is first made to name this script, which lives on, so that no
# server started meanwhile by another test takes the display number over (a
# lock naming a dead process counts as stale) before the socket is removed
# by remove_remains.
kill_xvfb() {
    lock=/tmp/.X$display_number-lock
    printf '%10d\n' $$ >"$lock.$$" && mv -f "$lock.$$" "$lock"
    kill -KILL "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}
# What the killed server left behind, the socket first: the lock still
# keeps other servers off the number until then.
remove_remains() { rm -f "/tmp/.X11-unix/X$display_number" "$lock"; }

# ended <seconds>: sets status once the program has ended, killing it as hung after that long.
ended() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
    if kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid"
        wait "$program_pid"
        status=hung
    else
        wait "$program_pid"
        status=$?
    fi
    program_pid=
}

for program in $programs; do
    start_xvfb 1280x1024
    (cd "$build" && exec "./$program" 2>"$work/err") &
    program_pid=$!
    eval "$(window_shown "$program")" || fail "$program: no window"
    kill_xvfb
    ended 10
    if [[ $status != 1 ]] || ! grep -q "^$program: .*:$display_number" "$work/err"; then
        fail "$program, X server died: status $status, stderr: $(cat "$work/err")"
    else
        echo "ok: $program, X server died: status $status, $(head -n 1 "$work/err")"
    fi

    (cd "$build" && timeout 20 "./$program" >"$work/out" 2>"$work/err")
    status=$?
    out=$(od -An -c "$work/out")
    if [[ $status != 255 || $out != "$expected" ]]; then
        fail "$program, DISPLAY of the dead server: status $status, stdout:$out, stderr: $(cat "$work/err")"
    else
        echo "ok: $program, DISPLAY of the dead server"
    fi
    remove_remains
done

# The server killed at moments of the start, in seconds after it.
for moment in 0 0.002 0.005 0.01 0.02 0.05 0.1; do
    start_xvfb 1280x1024
    (cd "$build" && exec ./wavric >"$work/out" 2>"$work/err") &
    program_pid=$!
    sleep "$moment"
    kill_xvfb
    ended 10
    out=$(od -An -c "$work/out")
    if [[ $status == 1 ]] && grep -q "^wavric: lost the connection to the X display :$display_number" "$work/err"; then
        echo "ok: wavric, X server killed at $moment s: status 1, $(head -n 1 "$work/err")"
    elif [[ $status == 255 && $out == "$expected" ]] && grep -q "^wavric: " "$work/err"; then
        echo "ok: wavric, X server killed at $moment s: no display, $(head -n 1 "$work/err")"
    else
        fail "wavric, X server killed at $moment s: status $status, stderr: $(cat "$work/err")"
    fi
    remove_remains
done
exit $failed
