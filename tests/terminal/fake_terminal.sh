#!/bin/bash
# Both programs in a terminal played by in_terminal, which answers their
# queries as told: the way of drawing each kind of terminal gets, and the
# one SCREENPLOTS_DISPLAY forces; the picture's fit, at any size; keys and
# answers, however they arrive; signals; tight memory; and the terminal
# failing or no longer reading. Each case ends within in_terminal's bounds
# with the status it should, the terminal's settings given back, and its
# screen too wherever the terminal still takes bytes.
#   fake_terminal.sh <build directory> <in_terminal helper>
set -u
build=$(cd "$1" && pwd)
in_terminal=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# what | in_terminal's options and end | environment | what the report says
# (words of it; message~<word>: its message holds the word; name<number:
# the number it reports as name is below that; name~a,b: it reports one of
# those as name)
given_back="settings=kept screen=restored cleared=yes"
# Shown in the terminal, the window's complaint is not printed.
shown="status=0 waited=yes $given_back message="
refused="status=255 not_initialized=yes settings=kept screen=untouched"
cases=(
    "kitty graphics where offered|--answers kitty key:a||$shown mode=kitty picture=640x480"
    "sixel where offered|--answers xterm key:a||$shown mode=sixel picture=640x480"
    "symbols elsewhere|--answers plain key:a||$shown mode=symbols"
    "in tmux, no kitty query, 24-bit colour|--answers tmux key:a|TMUX=/tmp/tmux-0/default,1,0 TERM=tmux-256color|$shown mode=symbols kitty_queries=0 colours=direct"
    "in tmux with TERM=screen, its default: tmux's answer decides|--answers tmux key:a|TMUX=/tmp/tmux-0/default,1,0 TERM=screen|$shown mode=symbols kitty_queries=0 colours=direct"
    "in tmux advertising sixel (3.5a): symbols|--answers tmux-sixel key:a|TMUX=/tmp/tmux-0/default,1,0 TERM=tmux-256color|$shown mode=symbols kitty_queries=0 sixel_queries=0"
    "in tmux over ssh, no TMUX: symbols|--answers tmux-sixel key:a|TERM=tmux-256color|$shown mode=symbols kitty_queries=0"
    "in tmux over ssh, TERM set as xterm's: symbols|--answers tmux-sixel key:a||$shown mode=symbols sixel_queries=0 batches=1"
    "kitty started from a shell in tmux: kitty graphics|--answers kitty key:a|TMUX=/tmp/tmux-0/default,1,0 TERM=xterm-kitty|$shown mode=kitty picture=640x480"
    "xterm started from a shell in GNU screen: sixel|--answers xterm key:a|STY=12.pts-0.host TERM=xterm|$shown mode=sixel"
    "in GNU screen: its 16 colours, no kitty query|--answers screen key:a|STY=12.pts-0.host TERM=screen|$shown mode=symbols colours=16 kitty_queries=0"
    "in GNU screen over ssh, TERM alone|--answers screen key:a|TERM=screen.xterm-256color|$shown mode=symbols colours=16"
    "in GNU screen, silent on its type: TERM decides|--answers plain key:a|TERM=screen|$shown mode=symbols colours=16 kitty_queries=0"
    "COLORTERM=truecolor: 24-bit colour|--answers plain key:a|COLORTERM=truecolor|$shown colours=direct"
    "TERM=xterm-direct: 24-bit colour|--answers plain key:a|TERM=xterm-direct|$shown colours=direct"
    "TERM=xterm-256color alone: 256 colours|--answers plain key:a||$shown colours=256"
    "TERM=vt220: the 16 colours|--answers plain key:a|TERM=vt220|$shown colours=16"
    "LANG=C, symbols: ASCII only|--answers plain key:a|LC_ALL=C LANG=C|$shown mode=symbols high_bytes=0"
    "LANG=C, sixel: ASCII only|--answers xterm key:a|LC_ALL=C LANG=C|$shown mode=sixel high_bytes=0"
    "LANG=C, kitty: ASCII only|--answers kitty key:a|LC_ALL=C LANG=C|$shown mode=kitty high_bytes=0"
    "Latin-1 locale: ASCII only|--answers plain key:a|LC_ALL=en_US.ISO-8859-1|$shown mode=symbols high_bytes=0"
    "forced kitty|--answers xterm key:a|SCREENPLOTS_DISPLAY=kitty|$shown mode=kitty"
    "forced sixel|--answers kitty key:a|SCREENPLOTS_DISPLAY=sixel|$shown mode=sixel"
    "forced sixel, no size told: small enough for 80 x 24 cells of 6 x 13|--size 80x24 key:a|SCREENPLOTS_DISPLAY=sixel|$shown mode=sixel picture=368x276"
    "forced symbols|--answers xterm key:a|SCREENPLOTS_DISPLAY=symbols|$shown mode=symbols"
    "forced terminal, its best|--answers xterm key:a|SCREENPLOTS_DISPLAY=terminal|$shown mode=sixel"
    "empty choice, the best|--answers xterm key:a|SCREENPLOTS_DISPLAY=|$shown mode=sixel"
    "forced window, no display|--answers xterm key:a|SCREENPLOTS_DISPLAY=window|$refused"
    "unknown choice|--answers xterm key:a|SCREENPLOTS_DISPLAY=Sixel|$refused message~SCREENPLOTS_DISPLAY=Sixel"
    "twice the scale|--answers kitty --size 140x54:1400x1080 key:a||$shown picture=1280x960"
    "sixel within xterm's size limit|--answers xterm --size 140x54:1400x1080 key:a||$shown picture=640x480"
    "sixel within the size limit told|--answers foot --size 140x54:1400x1080 key:a||$shown picture=1280x960"
    "down-scaled, the last row free|--answers xterm --size 32x13:320x260 key:a||$shown picture=320x240"
    "pixels from the answers alone|--answers xterm --pixels-by-query --size 32x13:320x260 key:a||$shown picture=320x240"
    "10 x 5 cells, kitty|--answers kitty --size 10x5:100x100 key:a||$shown picture=100x75"
    "10 x 5 cells, sixel|--answers xterm --size 10x5:100x100 key:a||$shown picture=100x75"
    "10 x 5 cells, symbols|--size 10x5 key:a||$shown picture=10x3"
    "one row: no room|--size 10x1 key:a||$shown mode=text"
    "resized|--answers kitty --resize 50x20:500x400 key:a||$shown pictures=2 picture=500x375"
    "Ctrl-C typed|--answers xterm interrupt||$shown leftover=0"
    "an arrow with Ctrl read whole, the next key left|--answers xterm key:\\e[1;5Ab||$shown leftover=1"
    "Escape|--answers xterm key:\\e||$shown leftover=0"
    "F1 in application mode, the next key left|--answers xterm key:\\eOPb||$shown leftover=1"
    "an accented letter, the next key left|--answers xterm key:\\xc3\\xa9b||$shown leftover=1"
    "a key typed before the picture|--answers xterm --typed x none||status=0 waited=no $given_back mode=sixel leftover=0"
    "SIGINT|--answers xterm signal:INT||$shown"
    "SIGTERM: restored, then its death|--answers xterm signal:TERM||status=signal15 $given_back"
    "SIGHUP, the terminal still there: restored, then its death|--answers xterm signal:HUP||status=signal1 $given_back"
    "stopped and continued: the terminal given back meanwhile|--answers xterm suspend||$shown pictures=2 while_stopped=given_back"
    "SIGQUIT: restored, then its death|--answers xterm signal:QUIT||status=signal3 $given_back"
    "SIGINT twice|--answers xterm signal:INT,INT||status=0 $given_back"
    "a stalled terminal, SIGTERM|--stall --size 300x100:3000x2000 signal:TERM||status=signal15 settings=kept"
    "a stalled terminal, SIGTERM twice|--stall --size 300x100:3000x2000 signal:TERM,TERM||status=signal15 settings=kept"
    "a stalled terminal, SIGINT then SIGTERM|--stall --size 300x100:3000x2000 signal:INT,TERM||status~0,signal15 settings=kept"
    "a stalled non-blocking terminal, resized: no spin|--nonblocking --stall --size 300x100:3000x2000 --resize 200x60:2000x1200 signal:TERM||status=signal15 settings=kept stalled_writes<20"
    "2000 x 1000 cells, bounded|--size 2000x1000 key:a||$shown mode=symbols bytes<2000000"
    "10000 x 10000 cells, bounded|--size 10000x10000 key:a||$shown mode=symbols bytes<2000000"
    "65535 x 65535 cells, bounded|--size 65535x65535 key:a||$shown mode=symbols bytes<2000000"
    "65535 x 65535 cells and pixels, kitty|--answers kitty --size 65535x65535:65535x65535 key:a||$shown mode=kitty picture=5120x3840"
    "65535 x 65535 cells and pixels, sixel|--answers foot --size 65535x65535:65535x65535 key:a||$shown mode=sixel picture=1920x1440"
    "not the controlling terminal (setsid)|--answers xterm --no-controlling key:a||$refused message~started"
    "kitty: no sixel query, no string ended twice|--answers kitty key:a||$shown sixel_queries=0 stray_terminators=0"
    "plain: no sixel query|--answers plain key:a||$shown sixel_queries=0 stray_terminators=0"
    "sixel: its size asked once, no string ended twice|--answers xterm key:a||$shown sixel_queries=1 stray_terminators=0"
    "answers trickling in, 60 ms a byte: all taken in|--answers xterm --trickle 60 key:a||$shown mode=sixel leftover=0"
    "device attributes never ended|--answers unterminated key:a||$shown leftover=0"
    "device attributes of 1100 bytes|--answers long key:a||$shown leftover=0"
    "a text area ended by T|--answers window-T key:a||$shown leftover=0"
    "no answers|--answers none key:a||$shown mode=symbols"
    "no answers where a multiplexer may be: asked once|--answers none key:a|TERM=screen|$shown mode=symbols batches=1"
    "garbage answers|--answers garbage key:a||$shown mode=symbols"
    "answers after the time|--answers slow key:a||$shown mode=symbols"
    "hung up while waiting|--answers xterm close||status=1 waited=yes message~gone"
    "hung up while drawing|--size 300x100:3000x2000 close-drawing||status=1 waited=yes message~gone"
    "TERM=dumb|--answers xterm key:a|TERM=dumb|$refused message~TERM=dumb"
    "standard input not the terminal|--answers xterm --stdin-null key:a||$refused message~input"
    "standard output not the terminal|--answers xterm --stdout-pipe key:a||$refused message~output"
)

# Every signal whose default ends the process gives the terminal back first.
for signal in USR1 USR2 ALRM XCPU SYS TRAP PIPE VTALRM PROF PWR IO STKFLT SEGV ABRT; do
    cases+=("SIG$signal: restored, then its death|--answers xterm signal:$signal||status=signal$(kill -l "$signal") $given_back")
done

# Tight memory: whatever fails first (the loader, the C++ runtime, the
# picture), the end is bounded, the terminal given back, the status one of
# these: 127 the loader's, 255 not initialized, 1 no memory for the
# picture, 0 drawn, or the runtime's abort (SIGABRT) once the terminal is
# given back.
# (Not under AddressSanitizer, whose shadow memory needs more.)
[[ ${ADDRESS_SPACE_LIMITS-yes} == no ]] || for megabytes in 26 28 30 32 34 36; do
    cases+=("$megabytes MB of address space|key:a|prlimit --as=$((megabytes << 20))|status~0,1,127,255,signal6 settings=kept screen~restored,untouched")
done

# run <case number> <program>: the report, in $work/<number>-<program>.
run() {
    local what options environment expected
    IFS='|' read -r what options environment expected <<<"${cases[$1]}"
    # As in a UTF-8 xterm, whatever terminal or multiplexer runs the tests.
    # Word splitting is wanted: options and the environment are words.
    # shellcheck disable=SC2086
    (cd "$build" && "$in_terminal" $options env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX -u STY -u COLORTERM \
        TERM=xterm-256color LC_ALL=C.UTF-8 $environment \
        "./$2" >"$work/$1-$2" 2>&1)
}

# The cases are independent terminals: run them side by side.
for i in "${!cases[@]}"; do
    for program in wavric petalix; do run "$i" "$program" & done
    (( (i + 1) % 8 == 0 )) && wait
done
wait

failed=0
for i in "${!cases[@]}"; do
    IFS='|' read -r what options environment expected <<<"${cases[$i]}"
    for program in wavric petalix; do
        report=$(head -n 1 "$work/$i-$program")
        missing=
        for word in $expected; do
            if [[ $word == message~* ]]; then
                [[ $report == *" message="*"${word#message~}"* ]] || missing="$missing $word"
            elif [[ $word == *'~'* ]]; then
                # name~a,b: what it reports as name is one of those.
                value=$(grep -o " ${word%%~*}=[^ ]*" <<<" $report" | cut -d= -f2)
                [[ ,${word#*~}, == *",$value,"* ]] || missing="$missing $word"
            elif [[ $word == *'<'* ]]; then
                # name<limit: the number reported is at least 0 and below the limit.
                value=$(grep -o " ${word%%<*}=[0-9-]*" <<<" $report" | cut -d= -f2)
                [[ $value =~ ^[0-9]+$ ]] && ((value < ${word#*<})) || missing="$missing $word"
            else
                [[ " $report " == *" $word "* ]] || missing="$missing $word"
            fi
        done
        if [[ $missing ]]; then
            echo "FAIL: $program, $what: expected$missing; got: $(cat "$work/$i-$program")"
            failed=1
        else
            echo "ok: $program, $what"
        fi
    done
done
exit $failed
