#!/bin/bash
# The snapshot programs under an address-space limit, a page (4 KiB) at a
# time, from one too tight for the program to start, up through the band
# where the driver, the font and the PNG can't all get their memory, to
# limits that give the whole picture.
#
# Below some limit the program never gets to run: the kernel, the dynamic
# loader or the C library's start-up gives up first, in its own words or by
# a signal, and where that happens moves with the size of the environment
# and the arguments. Those runs are told apart by what they leave: no
# standard output and no line of the program's on standard error, with
# status 127 or a signal. The runs are made with an empty environment and
# the same short program path wherever the build is, so that the limits
# the sweep meets are the same on every machine with the same build.
#
# From the first limit at which the program runs, every run must end
# cleanly: the not-initialized failure (255), the PNG reported unwritten
# (1), or a picture, with the font or with the built-in one, and every line
# on standard error the program's own. Never an abort, another signal, or a
# start-up failure above a limit that let it run.
#   memory_limit.sh <build directory>
# Needs prlimit (util-linux).
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
step=4
not_initialized=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n")
prlimit=$(command -v prlimit) || { echo "FAIL: prlimit is missing (util-linux)"; exit 1; }

mkdir "$work/files" "$work/no-font"
cp "$build/EGAVGA.BGI" "$build/TRIP.CHR" "$work/files/"
cp "$build/EGAVGA.BGI" "$work/no-font/"

# run_at <program> <KiB>: one run under the limit; sets status, and
# not_started when nothing shows that the program ran.
run_at() {
    (cd "$work/files" && timeout 20 env -i "$prlimit" --as=$(($2 * 1024)) "./$1" \
        >"$work/out" 2>"$work/err" </dev/null) 2>/dev/null  # bash's own word on a signal
    status=$?
    not_started=
    if [[ ! -s $work/out ]] && ((status == 127 || status > 128)) && ! grep -q "^$1:" "$work/err"; then
        not_started=yes
    fi
}

for program in wavric-snapshot petalix-snapshot; do
    ln -s "$build/$program" "$work/files/$program"
    (cd "$work/files" && "./$program" >"$work/font.png")
    (cd "$work/no-font" && "$build/$program" >"$work/built-in.png" 2>/dev/null)
    # The limits too tight for it to run are passed 64 KiB at a time; the
    # sweep starts at the last of them.
    first=1024
    for ((kib = first; kib <= 65536; kib += 64)); do
        run_at "$program" $kib
        [[ $not_started ]] || break
        first=$kib
    done
    if ((kib == 1024)); then
        echo "FAIL: $program: it ran already under 1 MiB, so the sweep misses the limits just too tight for it"
        failed=1
        continue
    fi
    whole=0
    started=
    last=
    for ((kib = first; kib <= 65536 && whole < 4; kib += step)); do
        run_at "$program" $kib
        if [[ ! $started && $not_started ]]; then
            last="not started"
            continue
        fi
        started=yes
        outcome=
        case $status in
        0) if cmp -s "$work/out" "$work/font.png"; then
               outcome="the picture"
               whole=$((whole + 1))
           elif cmp -s "$work/out" "$work/built-in.png"; then
               outcome="the built-in-font picture"
           fi ;;
        1) grep -q "^$program: could not write the PNG to standard output" "$work/err" &&
               outcome="the PNG reported unwritten" ;;
        255) [[ $(<"$work/out") == "$not_initialized" ]] && outcome="not initialized" ;;
        esac
        # Whatever the outcome, every message is the program's own.
        if [[ $outcome ]] && grep -qv "^$program: " "$work/err"; then
            outcome=
        fi
        if [[ $outcome ]]; then
            # One line for each stretch of limits with the same outcome.
            [[ $outcome != "$last" ]] && echo "ok: $program, from $kib KiB: $outcome"
        else
            echo "FAIL: $program, $kib KiB: status $status, stderr: $(head -c 300 "$work/err")"
            failed=1
        fi
        last=$outcome
    done
    if [[ ! $started ]]; then
        echo "FAIL: $program: it did not run under any limit up to 64 MiB"
        failed=1
    elif ((whole < 4)); then
        echo "FAIL: $program: not the whole picture under any limit up to 64 MiB"
        failed=1
    fi
done
exit $failed
