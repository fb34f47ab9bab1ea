#!/bin/bash
# Both programs in tmux, which shows no graphics: the picture drawn in
# coloured symbols fills the pane in its shape, its one-pixel lines shown
# in their colours and its plain parts plain (symbols_match); a key sent to
# the pane ends the program with status 0 and the pane's settings (stty -g)
# as they were.
#   tmux_symbols.sh <build directory> <symbols_match helper>
# Needs tmux.
set -u
build=$(cd "$1" && pwd)
symbols_match=$2
command -v tmux >/dev/null || { echo "FAIL: tmux not found (Debian package tmux)"; exit 1; }
work=$(mktemp -d)
# A server of our own, on a socket of our own, with no configuration.
server=(tmux -L "screenplots-test-$$" -f /dev/null)
trap '"${server[@]}" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png") || fail "$program-snapshot"
    out=$work/$program
    mkdir "$out"
    "${server[@]}" new-session -d -s "$program" -x 120 -y 40 \
        "cd '$build' && stty -g >'$out/before' && env -u DISPLAY ./$program 2>'$out/err';
         echo \$? >'$out/status.new'; stty -g >'$out/after'; mv '$out/status.new' '$out/status'; sleep 30"
    # Drawn once the pane shows colours and stays the same. -N: the spaces at
# the rows' ends too, which are cells of the picture.
    deadline=$((SECONDS + 10))
    : >"$work/last"
    while ((SECONDS < deadline)); do
        "${server[@]}" capture-pane -p -e -N -t "$program" >"$work/capture"
        grep -q $'\e\\[48;2;' "$work/capture" && cmp -s "$work/capture" "$work/last" && break
        cp "$work/capture" "$work/last"
        sleep 0.3
    done
    if verdict=$("$symbols_match" "$work/capture" "$work/$program.png"); then
        echo "ok: $program in tmux: $verdict"
    else
        fail "$program in tmux: $verdict; $(cat "$out/err")"
    fi
    # The symbols are the program's own: no chafa, glib or pcre2 is loaded,
    # in this run nor so in any other.
    pid=$(pgrep -P "$("${server[@]}" display -p -t "$program" '#{pane_pid}')" -x "$program")
    if [[ -z $pid ]]; then
        fail "$program in tmux: not found running"
    elif grep -qE 'libchafa|libglib|libpcre2' "/proc/$pid/maps"; then
        fail "$program in tmux maps $(grep -oE 'lib(chafa|glib|pcre2)[^ ]*' "/proc/$pid/maps" | sort -u | tr '\n' ' ')"
    else
        echo "ok: $program in tmux maps no chafa, glib or pcre2"
    fi
    "${server[@]}" send-keys -t "$program" q
    deadline=$((SECONDS + 10))
    while [[ ! -e $out/status ]] && ((SECONDS < deadline)); do sleep 0.1; done
    if [[ ! -e $out/status ]]; then
        fail "$program in tmux: still running 10 s after its key"
    elif [[ $(cat "$out/status") != 0 ]] || ! cmp -s "$out/before" "$out/after"; then
        fail "$program in tmux: status $(cat "$out/status"), stty -g $(cat "$out/before") before, $(cat "$out/after") after"
    else
        echo "ok: $program in tmux: its key ends it with status 0, the pane's settings as they were"
    fi
done
exit $failed
