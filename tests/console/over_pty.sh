#!/bin/sh
# Over SSH, or in any terminal emulator, standard input is a pseudo-terminal
# and not a console: the programs never touch a graphics card there, and
# draw in the terminal. Run in one (script), with no window system to
# reach, under strace (which LeakSanitizer can't run under).
#   over_pty.sh <build dir>
set -u
build=$1
for tool in script strace; do
    command -v $tool > /dev/null || { echo "skipped: no $tool"; exit 77; }
done
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
failed=0
check() {
    if [ "$1" = 0 ]; then echo "ok: $2"; else echo "FAIL: $2"; failed=1; fi
}
cd "$build" || exit 1
for program in wavric petalix; do
    # The key is typed at once: one typed while the program starts counts.
    printf a | env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        timeout 60 \
        script -qec "strace -f -o $temp/trace -e trace=open,openat ./$program; echo status=\$?" /dev/null \
        > "$temp/out"
    grep -q "status=0" "$temp/out"
    check $? "$program in a pseudo-terminal ends with 0 on a key"
    ! grep -q "/dev/dri" "$temp/trace"
    check $? "$program in a pseudo-terminal opens no graphics card"
done
exit $failed
