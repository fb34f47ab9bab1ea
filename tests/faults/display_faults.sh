#!/bin/bash
# The windowed programs when their surroundings fail, on a virtual X server:
# - Ctrl-C typed on the program's terminal, or SIGTERM, while it waits for
#   its key ends it with status 0 and leaves the terminal as it was;
# - the X server dying while it waits ends it at once, with a message naming
#   the display on stderr and a non-zero status;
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
    for how in interrupt signal:TERM; do
        if (cd "$build" && "$in_terminal" --ready "$(window_shown "$program")" "$how" "./$program" 2>"$work/err"); then
            echo "ok: $program, $how while waiting"
        else
            fail "$program, $how while waiting: $(cat "$work/err")"
        fi
    done
done
kill "$xvfb_pid" && wait "$xvfb_pid"
xvfb_pid=

for program in $programs; do
    start_xvfb 1280x1024
    (cd "$build" && exec "./$program" 2>"$work/err") &
    program_pid=$!
    eval "$(window_shown "$program")" || fail "$program: no window"
    # Killed, as by a crash: the server leaves its socket behind. Its lock
    # is first made to name this script, which lives on, so that no server
    # started meanwhile by another test takes the display number over (a
    # lock naming a dead process counts as stale) before the socket is
    # removed below.
    lock=/tmp/.X$display_number-lock
    printf '%10d\n' $$ >"$lock.$$" && mv -f "$lock.$$" "$lock"
    kill -KILL "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    deadline=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
    if kill -0 "$program_pid" 2>/dev/null; then
        fail "$program still waiting 10 s after the X server died"
        kill -KILL "$program_pid"
    fi
    wait "$program_pid"
    status=$?
    program_pid=
    if ((status == 0 || status >= 128)) || ! grep -q ":$display_number" "$work/err"; then
        fail "$program, X server died: status $status, stderr: $(cat "$work/err")"
    else
        echo "ok: $program, X server died: status $status, $(head -n 1 "$work/err")"
    fi

    (cd "$build" && timeout 20 "./$program" >"$work/out" 2>/dev/null)
    status=$?
    out=$(od -An -c "$work/out")
    if [[ $status != 255 || $out != "$expected" ]]; then
        fail "$program, DISPLAY of the dead server: status $status, stdout:$out"
    else
        echo "ok: $program, DISPLAY of the dead server"
    fi
    # What the killed server left behind, the socket first: the lock still
    # keeps other servers off the number until then.
    rm -f "/tmp/.X11-unix/X$display_number" "$lock"
done
exit $failed
