#!/bin/bash
# The windowed programs among displays that fail them, as real processes:
# - a display that never answers (an X or a Wayland socket that takes the
#   connection and stays silent), an X authority file that never ends, no
#   DISPLAY, a display nobody listens on, too few descriptors: no window,
#   within the open's limit, with the not-initialized failure (the message
#   on stdout, status 255) and the reason on stderr; SIGTERM while it waits
#   ends the program at once, by that signal;
# - with a terminal, the silent display and the endless authority file
#   count as no display: the terminal shows the picture;
# - keys of unusual keysyms end the wait with status 0, a modifier of that
#   kind does not;
# - a server that stops answering (SIGSTOP) at any moment of the start or
#   the wait can't hold the program past SIGTERM;
# - whether it ends by a key or is killed, nothing the program started is
#   left running.
#   hostile_display.sh <build directory> <silent_socket helper> <bind_key helper> <in_terminal helper>
# Needs Xvfb and xdotool.
set -u
build=$(cd "$1" && pwd)
silent_socket=$2
bind_key=$3
in_terminal=$4
source "$(dirname "$0")/../x_server.sh"
expected=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n" | od -An -c)
# The open's limit is 5 s; a failure must come well within this.
bounded=12
helpers=()
trap 'for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done; cleanup' EXIT

# silent <socket path>: a display there that never answers.
silent() {
    "$silent_socket" "$1" &
    helpers+=($!)
    local deadline=$((SECONDS + 10))
    until [[ -S $1 ]] || ((SECONDS >= deadline)); do sleep 0.05; done
}

# A free X display number for the silent X socket, taken as X servers take
# one: by its lock file.
silent_x=
for number in $(seq 170 270); do
    if (set -C && echo $$ >"/tmp/.X$number-lock") 2>/dev/null; then
        silent_x=$number
        break
    fi
done
[[ $silent_x ]] || { echo "FAIL: no free display number"; exit 1; }
trap 'for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done; rm -f "/tmp/.X$silent_x-lock"; cleanup' EXIT
mkdir -p /tmp/.X11-unix
silent "/tmp/.X11-unix/X$silent_x"
silent "$work/wayland-silent"
start_xvfb 1280x1024
real_x=$DISPLAY

# A display number nobody listens on: the silent one's, but for its socket.
nobody=$((silent_x + 1000))
# case name | the reason's words | the environment | a command before the program
opens=(
    "silent X display|did not answer within 5 seconds|DISPLAY=:$silent_x|"
    "endless X authority file|authority file|DISPLAY=$real_x XAUTHORITY=/dev/zero|"
    "silent Wayland display|the Wayland display .* did not answer within 5 seconds|DISPLAY= XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=$work/wayland-silent|"
    "no DISPLAY|DISPLAY is not set|DISPLAY=|"
    "nobody listening|cannot connect to the X display :$nobody|DISPLAY=:$nobody|"
    "DISPLAY of no display|names no X display|DISPLAY=nonsense|"
    "five descriptors|Too many open files|DISPLAY=$real_x|prlimit --nofile=5"
)
# All at once, each in its own directory of results.
opening=()
for i in "${!opens[@]}"; do
    IFS='|' read -r name reason environment before <<<"${opens[$i]}"
    for program in wavric petalix; do
        mkdir -p "$work/open$i-$program"
        (cd "$build" && start=$SECONDS &&
         env $environment timeout -s KILL $bounded $before "./$program" \
             >"$work/open$i-$program/out" 2>"$work/open$i-$program/err"
         echo "$? $((SECONDS - start))" >"$work/open$i-$program/status") &
        opening+=($!)
    done
done
# SIGTERM while the open waits for the silent display: it dies of it at once.
(cd "$build" && DISPLAY=:$silent_x exec ./wavric >/dev/null 2>&1) &
program_pid=$!
sleep 0.5
began=$SECONDS
kill -TERM "$program_pid"
while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < began + 3)); do sleep 0.05; done
if kill -0 "$program_pid" 2>/dev/null; then
    fail "wavric, SIGTERM while opening the silent display: still running after 3 s"
else
    wait "$program_pid"
    status=$?
    if ((status == 128 + 15)); then
        echo "ok: wavric, SIGTERM while opening the silent display: ended at once by the signal"
    else
        fail "wavric, SIGTERM while opening the silent display: status $status, not 143"
    fi
fi
program_pid=
wait "${opening[@]}"
for i in "${!opens[@]}"; do
    IFS='|' read -r name reason environment before <<<"${opens[$i]}"
    for program in wavric petalix; do
        result=$work/open$i-$program
        read -r status seconds <"$result/status"
        out=$(od -An -c "$result/out")
        if [[ $status != 255 || $out != "$expected" ]] || ! grep -q "^$program: .*$reason" "$result/err"; then
            fail "$program, $name: status $status after $seconds s, stdout:$out, stderr: $(<"$result/err")"
        else
            echo "ok: $program, $name: status 255 after $seconds s; $(tail -n 1 "$result/err")"
        fi
    done
done

# start <environment...>: runs wavric on the real X server with the given
# environment, marked so that whatever it starts can be found, and sets
# program_pid and window once its window is up and focused.
mark="HOSTILE_DISPLAY_TEST=$$-$RANDOM"
start() {
    (cd "$build" && exec env "$mark" "$@" ./wavric 2>"$work/err") &
    program_pid=$!
    focus_window wavric
}
# left_behind: the processes still running that the program started.
left_behind() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        if grep -qzx "$mark" "$environ" 2>/dev/null; then
            echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
            kill "$pid" 2>/dev/null
        fi
    done
}

# Keys of unusual keysyms: each bound to a keycode no usual keyboard has.
for key in XF86WakeUp F13 F20 dead_acute Multi_key; do
    "$bind_key" "$key"
    if ! start; then
        fail "wavric: no window to press $key in"
        kill -KILL "$program_pid"
        finish
        continue
    fi
    xdotool key "$key"
    finish
    if [[ $status == 0 ]]; then
        echo "ok: wavric: key $key ends the wait with status 0"
    else
        fail "wavric: key $key: status $status"
    fi
done
# A modifier of that kind leaves it waiting.
"$bind_key" ISO_Level5_Shift
if start; then
    xdotool key ISO_Level5_Shift
    sleep 0.5
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "ok: wavric: ISO_Level5_Shift alone leaves it waiting"
    else
        fail "wavric: ISO_Level5_Shift ended the wait"
    fi
    xdotool key F13
    finish
else
    fail "wavric: no window to press ISO_Level5_Shift in"
fi
left=$(left_behind)
if [[ $left ]]; then
    fail "wavric, ended by keys: left running: $left"
else
    echo "ok: wavric, ended by keys: nothing it started is left running"
fi

# Killed while it waits, it has nothing to tidy away.
if start; then
    kill -KILL "$program_pid"
    finish
    sleep 0.5
    left=$(left_behind)
    if [[ $left ]]; then
        fail "wavric, killed: left running: $left"
    else
        echo "ok: wavric, killed while waiting: nothing it started is left running"
    fi
else
    fail "wavric: no window to kill"
fi

# The server stops answering before the start, at moments of it (seconds
# after it), and once the window is up; SIGTERM still ends the program, by
# the signal.
for moment in before 0 0.01 0.03 0.1 0.3 window; do
    if [[ $moment == window ]]; then
        start || fail "wavric: no window to stop the server under"
        kill -STOP "$xvfb_pid"
    else
        [[ $moment == before ]] && kill -STOP "$xvfb_pid"
        (cd "$build" && exec ./wavric 2>"$work/err") &
        program_pid=$!
        sleep "${moment/before/0.3}"
        kill -STOP "$xvfb_pid"
    fi
    kill -TERM "$program_pid"
    # Well within the open's limit, which would end it otherwise.
    finish 3
    kill -CONT "$xvfb_pid"
    if [[ $status == 143 ]]; then
        echo "ok: wavric, server stopped at $moment: SIGTERM ends it by the signal"
    else
        fail "wavric, server stopped at $moment: status $status after SIGTERM, $(tail -n 1 "$work/err")"
    fi
done

# The silent display and the endless authority file, started from a
# terminal: no display, so the terminal shows the picture.
for case in "silent X display|DISPLAY=:$silent_x" "endless X authority file|XAUTHORITY=/dev/zero"; do
    IFS='|' read -r name environment <<<"$case"
    report=$(cd "$build" && env $environment "$in_terminal" key:q ./wavric 2>&1)
    if [[ $report == "status=0 waited=yes "* && $report =~ \ pictures=[1-9] ]]; then
        echo "ok: wavric, $name, in a terminal: the terminal shows the picture"
    else
        fail "wavric, $name, in a terminal: $report"
    fi
done
exit $failed
