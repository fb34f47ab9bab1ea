# Shared by the tests that need a Wayland compositor; sourced after
# ../x_server.sh. weston runs with its X11 backend inside the test's own
# Xvfb (its headless backend offers no keyboard, and no screenshot
# without more configuration; xwd reads the X window).
# Gives: start_weston <output WxH> <scale> [gl], stop_weston, pointer_to, $weston_window (its
# X window, at the root's top-left corner), $wayland_client, log_protocol,
# and a cleanup that ends weston before the X server.
weston_pid=
weston_window=
# Private to the test, as weston and the clients want it (and root has none).
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
wayland_socket="wayland-test-$$"

stop_weston() {
    [[ $weston_pid ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    weston_pid=
}
cleanup_weston() {
    stop_weston
    cleanup
}
trap cleanup_weston EXIT

# start_weston <width>x<height> <scale> [gl]: the output's size in points,
# as weston counts it; its window on the X server is scale times that.
# weston draws with pixman unless asked for OpenGL (Mesa's software
# rasteriser): at an output scale above 1, pixman resamples a window that
# weston put at a fraction of a point (a half at scale 2) or whose place
# its fixed-point thirds round off (at scale 3), so the client's exact
# pixels only show through OpenGL there.
start_weston() {
    local size=$1 scale=$2 renderer=--use-pixman
    [[ ${3:-} == gl ]] && renderer=
    # Windows appear and go at once, not animated, so that what is on the
    # screen is the client's own frame.
    printf '[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n' >"$work/weston.ini"
    # --debug offers the protocol log (log_protocol).
    weston --debug --config="$work/weston.ini" --backend=x11-backend.so $renderer \
        --socket="$wayland_socket" --idle-time=0 \
        --width="${size%x*}" --height="${size#*x}" --scale="$scale" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    local deadline=$((SECONDS + 20))
    # weston logs its window's id once it has made it.
    until [[ -S $XDG_RUNTIME_DIR/$wayland_socket ]] &&
          weston_window=$(sed -n 's/.*x11 output .*window id \([0-9]*\).*/\1/p' "$work/weston.log") &&
          [[ $weston_window ]]; do
        if ((SECONDS >= deadline)) || ! kill -0 "$weston_pid" 2>/dev/null; then
            echo "FAIL: weston did not start"
            cat "$work/weston.log"
            exit 1
        fi
        sleep 0.05
    done
    weston_size=$((${size%x*} * scale))x$((${size#*x} * scale))
    # Keys typed on the X server reach the client through weston's window.
    # weston draws its pointer over the windows: it goes to the panel's
    # right end, which no window covers.
    xdotool windowfocus "$weston_window"
    pointer_to "$((${size%x*} * scale - 2))" 1
}

# pointer_to <x> <y>: weston's pointer to that pixel of its output. Its X11
# backend moves the pointer by as much as the X pointer moved, not to where
# that is; pushed into two opposite corners first, the two agree.
pointer_to() {
    xdotool mousemove 0 0 sleep 0.1 mousemove "$((${weston_size%x*} - 1))" "$((${weston_size#*x} - 1))" sleep 0.1 \
        mousemove 0 0 sleep 0.1 mousemove "$1" "$2" sleep 0.1
}

# A command prefix that runs a program as a Wayland client of that weston,
# with no X server; env execs it, so $! of "${wayland_client[@]}" prog & is
# the program's.
wayland_client=(env -u DISPLAY WAYLAND_DISPLAY="$wayland_socket")

# log_protocol <file>: every request and event between weston and its
# clients from now on goes to the file, until weston ends. Returns once the
# log has begun (its first lines are its own subscription).
log_protocol() {
    WAYLAND_DISPLAY="$wayland_socket" weston-debug proto >"$1" 2>&1 &
    local deadline=$((SECONDS + 10))
    until [[ -s $1 ]]; do
        if ((SECONDS >= deadline)); then
            echo "FAIL: weston-debug did not start"
            exit 1
        fi
        sleep 0.05
    done
}
