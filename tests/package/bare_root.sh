#!/bin/bash
# The package on a minimal Debian 12 that has nothing else installed
# (debootstrap --variant=minbase): apt installs it with what it recommends,
# and wavric, run there, opens its window on an X server, showing its
# picture, and on weston, in a Wayland window of its own; a key ends it
# with 0.
# The servers run on this machine and the program in the root, which reaches
# them through the X server's abstract socket and a weston socket put in the
# root, and loads no library of this machine. It needs root and Debian's
# mirror; CI runs it, as it runs system_install.sh (about 1.5 minutes).
#   bare_root.sh <source directory> <build directory>
set -u
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
if [[ $(id -u) != 0 ]]; then
    echo "bare_root.sh: makes a Debian root with debootstrap and enters it: run it as root" >&2
    exit 2
fi
for tool in debootstrap Xvfb weston xdotool import compare; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool not found (scripts/setup.sh --test installs it)"
        exit 1
    fi
done
work=$(mktemp -d)
root=$work/root
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    mountpoint -q "$root/proc" && umount "$root/proc"
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM
failed=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
# Each step's output is shown only when it fails.
step() {
    local what=$1
    shift
    if "$@" >"$work/log" 2>&1; then
        ok "$what"
    else
        cat "$work/log"
        echo "FAIL: $what"
        exit 1
    fi
}
# A command prefix that runs a program in the root, with nothing of this
# environment; chroot and env exec it, so $! of "${in_root[@]}" prog & is the program's.
in_root=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive)

step "debootstrap makes a minimal Debian 12" debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
step "cpack makes the package" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out"
deb=$(cd "$work/out" && echo wavric_*.deb)
cp "$work/out/$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
step "apt updates the root's package lists" "${in_root[@]}" apt-get update
step "apt installs $deb and what it recommends" "${in_root[@]}" apt-get install -y "/tmp/$deb"

# wait_for <seconds> <command...>: true once the command is, false at the deadline.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.1
    done
}
# end_by_key <pid> <X window>: types x into the window until the program
# ends (a key typed before its window has the focus goes elsewhere), for 10
# seconds at most; status is the program's, or "none".
gone() { ! kill -0 "$1" 2>/dev/null; }
end_by_key() {
    local deadline=$((SECONDS + 10))
    until gone "$1" || ((SECONDS >= deadline)); do
        xdotool windowfocus "$2" key x
        sleep 0.5
    done
    if gone "$1"; then
        wait "$1"
        status=$?
    else
        status=none
    fi
}

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
if ! read -r -t 20 number <"$work/display"; then
    cat "$work/xvfb.log"
    echo "FAIL: Xvfb did not start"
    exit 1
fi
export DISPLAY=:$number

"${in_root[@]}" DISPLAY="$DISPLAY" wavric 2>"$work/x11.err" &
program=$!
pids+=($program)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^wavric$' | head -n 1)
# The window as it is drawn: the picture, once it has been.
shows_picture() {
    import -window "$window" "$work/x11.png" &&
        differ=$(compare -metric AE "$source/docs/wavric.png" "$work/x11.png" null: 2>&1) && [[ $differ == 0 ]]
}
if [[ -z $window ]]; then
    fail "on X11 wavric opens no window: $(head -c 300 "$work/x11.err")"
    status=none
else
    wait_for 10 shows_picture && ok "on X11 wavric's window shows its picture" ||
        fail "on X11 ${differ:-all} pixels of the window differ from docs/wavric.png"
    end_by_key "$program" "$window"
fi
[[ $status == 0 && ! -s $work/x11.err ]] && ok "on X11 a key ends it with status 0" ||
    fail "on X11 it ended with status $status: $(head -c 300 "$work/x11.err")"

# weston's own window on the X server; its socket in the root's runtime folder.
runtime=/run/screenplots-test
mkdir -m 700 "$root$runtime"
printf '[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n' >"$work/weston.ini"
XDG_RUNTIME_DIR=$root$runtime weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman \
    --socket=wayland-0 --idle-time=0 --width=1000 --height=700 >"$work/weston.log" 2>&1 &
pids+=($!)
weston_window() { weston_window=$(sed -n 's/.*x11 output .*window id \([0-9]*\).*/\1/p' "$work/weston.log"); [[ $weston_window ]]; }
if ! wait_for 20 weston_window || ! wait_for 20 test -S "$root$runtime/wayland-0"; then
    cat "$work/weston.log"
    echo "FAIL: weston did not start"
    exit 1
fi
"${in_root[@]}" XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-0 wavric 2>"$work/wayland.err" &
program=$!
pids+=($program)
# The window is Wayland's, not XWayland's: libwayland-client, from the
# root, is loaded as it opens.
if wait_for 20 grep -q 'libwayland-client\.so' "/proc/$program/maps"; then
    ok "on weston wavric opens a Wayland window"
else
    fail "on weston wavric loads no libwayland-client: $(head -c 300 "$work/wayland.err")"
fi
end_by_key "$program" "$weston_window"
[[ $status == 0 && ! -s $work/wayland.err ]] && ok "on weston a key ends it with status 0" ||
    fail "on weston it ended with status $status: $(head -c 300 "$work/wayland.err")"
exit $failed
