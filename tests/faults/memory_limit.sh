#!/bin/bash
# The snapshot programs under an address-space limit, in 50 KiB steps from
# the first too tight for the loader (below it the loader itself can crash,
# before any of the program runs) up through the band where the driver, the
# font and the PNG can't all get their memory, to limits that give the
# whole picture. At every limit the program ends cleanly: the loader's
# refusal (127), the not-initialized failure (255), the PNG reported
# unwritten (1), or a picture, with the font or with the built-in one. Never
# an abort or another signal.
#   memory_limit.sh <build directory>
# Needs prlimit (util-linux).
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
step=50
not_initialized=$(printf "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n")

mkdir "$work/files" "$work/no-font"
cp "$build/EGAVGA.BGI" "$build/TRIP.CHR" "$work/files/"
cp "$build/EGAVGA.BGI" "$work/no-font/"

for program in wavric-snapshot petalix-snapshot; do
    (cd "$work/files" && "$build/$program" >"$work/font.png")
    (cd "$work/no-font" && "$build/$program" >"$work/built-in.png" 2>/dev/null)
    whole=0
    loader_refused=
    last=
    for ((kib = 1024; kib <= 65536 && whole < 4; kib += step)); do
        (cd "$work/files" && timeout 20 prlimit --as=$((kib * 1024)) "$build/$program" \
            >"$work/out" 2>"$work/err" </dev/null) 2>/dev/null  # bash's own word on a signal
        status=$?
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
        # The loader's refusals: a library it can't map, or no room for the
        # first thread's thread-local storage.
        127) grep -qE "error while loading shared libraries|cannot allocate TLS data structures" "$work/err" &&
                 outcome="not loaded" ;;
        255) [[ $(<"$work/out") == "$not_initialized" ]] && outcome="not initialized" ;;
        esac
        [[ $outcome == "not loaded" ]] && loader_refused=yes
        if [[ ! $loader_refused ]]; then
            continue
        elif [[ $outcome ]]; then
            # One line for each stretch of limits with the same outcome.
            [[ $outcome != "$last" ]] && echo "ok: $program, from $kib KiB: $outcome"
        else
            echo "FAIL: $program, $kib KiB: status $status, stderr: $(head -c 300 "$work/err")"
            failed=1
        fi
        last=$outcome
    done
    if [[ ! $loader_refused ]]; then
        echo "FAIL: $program: no limit from 1 MiB on was too tight for the loader"
        failed=1
    elif ((whole < 4)); then
        echo "FAIL: $program: not the whole picture under any limit up to 64 MiB"
        failed=1
    fi
done
exit $failed
