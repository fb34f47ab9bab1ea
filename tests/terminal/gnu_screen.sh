#!/bin/bash
# Both programs in GNU screen, which takes no 24-bit colour, seen through a
# tmux pane as screen's own terminal: the picture drawn in the 16 colours
# fills the window in its shape, its greys as greys and its lines in their
# colours (symbols_match); a key ends the program with status 0; and after
# it no picture is left on the screen, whether screen's alternate screen
# is off (as it starts: the screen cleared, the cursor at its top left) or
# on, where the text from before is back.
#   gnu_screen.sh <build directory> <symbols_match helper>
# Needs screen and tmux.
set -u
build=$(cd "$1" && pwd)
symbols_match=$2
for tool in screen tmux; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (Debian packages screen, tmux)"; exit 1; }
done
work=$(mktemp -d)
server=(tmux -L "screenplots-screen-$$" -f /dev/null)
trap '"${server[@]}" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# screen's sockets in a directory of our own, which it wants private.
export SCREENDIR=$work/sockets
mkdir -m 700 "$SCREENDIR"

# What runs in screen's window: a line to be seen again, the program, its
# status; then it stays, so that the window can be looked at.
cat >"$work/session.sh" <<'END'
cd "$1" || exit
out=$2
echo "the text from before"
stty -g >"$out/before"
env -u DISPLAY -u WAYLAND_DISPLAY "./$3" 2>"$out/err"
echo $? >"$out/status.new"
stty -g >"$out/after"
mv "$out/status.new" "$out/status"
sleep 60
END

# block_symbols <file>: how many of its characters are block or box-drawing ones.
block_symbols() { LC_ALL=C.UTF-8 grep -oP '[\x{2500}-\x{259f}]' "$1" | wc -l; }

for altscreen in off on; do
    for program in wavric petalix; do
        [[ -e $work/$program.png ]] || (cd "$build" && "./$program-snapshot" >"$work/$program.png") ||
            fail "$program-snapshot"
        name="$program in GNU screen, altscreen $altscreen"
        out=$work/$program-$altscreen
        mkdir "$out"
        printf 'startup_message off\naltscreen %s\n' "$altscreen" >"$out/screenrc"
        # Inside screen, as a user of it has: TERM=screen, STY; no TMUX.
        "${server[@]}" new-session -d -s "$program-$altscreen" -x 120 -y 40 \
            "env -u TMUX LC_ALL=C.UTF-8 screen -c '$out/screenrc' bash '$work/session.sh' '$build' '$out' $program"
        pane="$program-$altscreen"
        deadline=$((SECONDS + 15))
        : >"$work/last"
        while ((SECONDS < deadline)); do
            "${server[@]}" capture-pane -p -e -N -t "$pane" >"$work/capture"
            grep -q $'\e\\[[0-9;]*4[0-7]m\|\e\\[[0-9;]*10[0-7]m' "$work/capture" && cmp -s "$work/capture" "$work/last" && break
            cp "$work/capture" "$work/last"
            sleep 0.3
        done
        if grep -q $'\e\\[[0-9;]*[34]8;[25];' "$work/capture"; then
            fail "$name: colours other than the 16 reached the terminal"
        elif verdict=$("$symbols_match" "$work/capture" "$work/$program.png"); then
            echo "ok: $name: $verdict"
        else
            cp "$work/capture" "$build/screen-$program-$altscreen.capture"
            fail "$name: $verdict; capture in $build/screen-$program-$altscreen.capture; $(cat "$out/err")"
        fi
        "${server[@]}" send-keys -t "$pane" q
        deadline=$((SECONDS + 10))
        while [[ ! -e $out/status ]] && ((SECONDS < deadline)); do sleep 0.1; done
        sleep 0.3
        "${server[@]}" capture-pane -p -N -t "$pane" >"$work/after"
        cursor=$("${server[@]}" display-message -p -t "$pane" '#{cursor_x},#{cursor_y}')
        if [[ ! -e $out/status ]]; then
            fail "$name: still running 10 s after its key"
        elif [[ $(cat "$out/status") != 0 ]] || ! cmp -s "$out/before" "$out/after"; then
            fail "$name: status $(cat "$out/status"), stty -g $(cat "$out/before") before, $(cat "$out/after") after"
        elif (($(block_symbols "$work/after") > 0)); then
            fail "$name: the picture is left after the key: $(head -c 400 "$work/after")"
        elif [[ $altscreen == off && $cursor != 0,0 ]]; then
            fail "$name: the cursor is left at $cursor, not at the top left of the cleared screen"
        elif [[ $altscreen == on ]] && ! grep -q "the text from before" "$work/after"; then
            fail "$name: the text from before is not back: $(head -c 400 "$work/after")"
        else
            echo "ok: $name: its key ends it with status 0, no picture left$([[ $altscreen == on ]] && echo ", the text from before back")"
        fi
        "${server[@]}" kill-session -t "$pane" 2>/dev/null
    done
done
exit $failed
