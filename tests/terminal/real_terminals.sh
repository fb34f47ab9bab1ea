#!/bin/bash
# Both programs in real terminals on a virtual X server, started in them as
# over SSH, without DISPLAY: xterm as a VT340 draws the picture in sixel,
# kitty with its graphics protocol. A screenshot of the terminal shows the
# snapshot's picture (kitty: exactly; sixel: within its percent colour
# steps); a key typed there ends the program with status 0; the terminal's
# settings (stty -g) are the same before and after, and nothing of the key
# is left for the shell. One run keeps DISPLAY and asks for the terminal
# with SCREENPLOTS_DISPLAY: no window opens. In xterm as it starts by
# default (80 x 24 cells, whose pixels the kernel is told with xterm's
# border, and no answer to the size queries) the whole picture shows,
# scaled down, and nothing scrolls (picture_shown). kitty logs no fault in
# what it was sent.
#   real_terminals.sh <build directory> <picture_shown helper>
# Needs Xvfb, xdotool, ImageMagick, xterm and kitty.
set -u
build=$(cd "$1" && pwd)
picture_shown=$2
for tool in Xvfb xdotool import compare xterm kitty; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool not found (Debian packages xvfb, xdotool, imagemagick, xterm, kitty)"
        exit 1
    fi
done
source "$(dirname "$0")/../x_server.sh"
terminal_pid=
trap '[[ $terminal_pid ]] && kill "$terminal_pid" 2>/dev/null; cleanup' EXIT

start_xvfb 1280x1024
for program in wavric petalix; do
    (cd "$build" && "./$program-snapshot" >"$work/$program.png") || fail "$program-snapshot"
done
# kitty keeps its settings and sockets under these; llvmpipe draws for it.
mkdir -p "$work/home/.config" "$work/home/run"
chmod 700 "$work/home/run"

# What the terminal runs: its settings before, the program, its status,
# the settings after, and the input left unread, as the shell would get it.
cat >"$work/session.sh" <<'EOF'
cd "$1" || exit
out=$2
shift 2
stty -g >"$out/before"
"$@" 2>"$out/err"
echo $? >"$out/status.new"
stty -g >"$out/after"
stty -icanon min 0 time 0
dd bs=64 count=1 2>/dev/null | od -An -c >"$out/leftover"
stty "$(cat "$out/before")"
mv "$out/status.new" "$out/status"
EOF

# shows <window> <expected picture> <fuzz> [scaled]: true once the window's
# top left corner shows the picture (scaled: scaled down, inside xterm's
# 2-pixel border); retried for 10 s, as the terminal draws it.
shows() {
    local deadline=$((SECONDS + 10))
    until timeout 10 import -window "$1" "$work/shot.png" 2>/dev/null &&
          if [[ ${4-} ]]; then
              "$picture_shown" "$work/shot.png" "$2" 2 2 >"$work/differing"
          else
              convert "$work/shot.png" -crop 640x480+0+0 +repage "$work/picture.png" &&
              compare -metric AE -fuzz "$3" "$work/picture.png" "$2" null: 2>"$work/differing"
          fi; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# check <terminal> <program> <key> <how: env arguments before the program>
#       [xterm's size in cells, or default: as xterm starts]
check() {
    local terminal=$1 program=$2 key=$3 how=$4 size=${5:-120x45} name="$1${5:+ $5}, $2"
    local scaled='' out="$work/$terminal-$program-$size" title="screenplots-test-$terminal-$program-$size-$$" fuzz=1%
    mkdir -p "$out"
    # shellcheck disable=SC2086
    case $terminal in
    xterm)
        local look=(-b 0 -geometry "$size")
        [[ $size == default ]] && look=() scaled=scaled
        xterm -ti vt340 "${look[@]}" -T "$title" \
            -e bash "$work/session.sh" "$build" "$out" env $how "./$program" &
        ;;
    kitty)
        fuzz=0
        HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home/run LIBGL_ALWAYS_SOFTWARE=1 \
            kitty --config NONE -o window_padding_width=0 -o placement_strategy=top-left -o remember_window_size=no \
            -o initial_window_width=800 -o initial_window_height=600 --title "$title" \
            bash "$work/session.sh" "$build" "$out" env $how "./$program" 2>"$work/kitty.log" &
        ;;
    esac
    terminal_pid=$!
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    if [[ ! $window ]]; then
        fail "$name: no $terminal window"
    elif ! shows "$window" "$work/$program.png" "$fuzz" $scaled; then
        cp "$work/shot.png" "$build/$terminal-$program-$size.actual.png" 2>/dev/null
        fail "$name: the terminal does not show the picture ($(cat "$work/differing") pixels differ;" \
             "screenshot in $build/$terminal-$program-$size.actual.png; $(cat "$out/err" 2>/dev/null))"
    else
        echo "ok: $name: the picture shown"
    fi
    [[ $how != *-u\ DISPLAY* ]] && xdotool search --onlyvisible --name "^$program\$" >/dev/null 2>&1 &&
        fail "$name: a window opened though the terminal was asked for"
    if [[ $window ]]; then
        timeout 10 xdotool windowfocus --sync "$window"
        xdotool key "$key"
    fi
    local deadline=$((SECONDS + 10))
    while [[ ! -e $out/status ]] && ((SECONDS < deadline)); do sleep 0.1; done
    if [[ ! -e $out/status ]]; then
        fail "$name: still running 10 s after the key $key"
    elif [[ $(cat "$out/status") != 0 ]]; then
        fail "$name: status $(cat "$out/status") after the key $key; $(cat "$out/err")"
    elif ! cmp -s "$out/before" "$out/after"; then
        fail "$name: stty -g was $(cat "$out/before"), is $(cat "$out/after")"
    elif [[ $(tr -d ' \n' <"$out/leftover") ]]; then
        fail "$name: the key $key left input for the shell:$(cat "$out/leftover")"
    else
        echo "ok: $name: the key $key ends it with status 0, the terminal as it was"
    fi
    if [[ $terminal == kitty ]] && grep -E "PARSE ERROR|Unknown char" "$work/kitty.log"; then
        fail "$name: kitty found faults in what it was sent"
    fi
    kill "$terminal_pid" 2>/dev/null
    wait "$terminal_pid" 2>/dev/null
    terminal_pid=
}

check xterm wavric a "-u DISPLAY"
check xterm petalix Up "SCREENPLOTS_DISPLAY=terminal"
# Room for twice the picture, but xterm takes no sixel image over 1000 x 1000.
check xterm wavric Return "-u DISPLAY" 230x82
check xterm wavric a "-u DISPLAY" default
check xterm petalix a "-u DISPLAY" default
check kitty wavric ctrl+c "-u DISPLAY"
check kitty petalix Escape "-u DISPLAY"
exit $failed
