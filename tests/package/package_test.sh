#!/bin/bash
# The Debian package as a user gets it: built by cpack, checked by lintian,
# unpacked into a root of its own, where the installed commands, run from
# another directory, draw the pictures docs/ holds and end as the programs
# do; the manual pages render, the menu entries validate, and the icons are
# the programs' pictures.
#   package_test.sh <source directory> <build directory> <cpack> <png_diff> <make_icon> <in_terminal>
set -u
source=$1 build=$(cd "$2" && pwd) cpack=$3 png_diff=$4 make_icon=$5 in_terminal=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack made no package"
    exit 1
fi
deb=$(echo "$work"/out/wavric_*_*.deb)
[[ -f $deb ]] && ok "the package is ${deb##*/}" || { fail "no wavric_*.deb among: $(ls "$work/out")"; exit 1; }

# The libraries the programs load, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] && ok "computed dependencies: $depends" || fail "dependencies without libc6: $depends"

# The libraries a window loads by name, which dpkg-shlibdeps can't see, are
# recommended: each name the program holds that it is not linked with, by
# the package that brings it here.
recommends=", $(dpkg-deb -f "$deb" Recommends),"
unrecommended=""
for program in "$build"/wavric "$build"/petalix; do
    linked=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in $(strings -a "$program" | grep -E '^lib[-_.a-z0-9]+\.so\.[0-9]+$' | sort -u); do
        grep -qxF "$library" <<<"$linked" && continue
        owner=$(dpkg -S "*/$library" 2>/dev/null | head -n 1 | cut -d: -f1)
        if [[ -z $owner ]]; then
            unrecommended="$unrecommended $library (no package here has it)"
        elif [[ $recommends != *", $owner,"* ]]; then
            unrecommended="$unrecommended $library ($owner)"
        fi
    done
done
[[ -z $unrecommended ]] && ok "the libraries the windows load are recommended:$recommends" ||
    fail "not recommended:$unrecommended; Recommends:$recommends"

# Overridden tags shown (O:), which lintian 2.116 would count as failures
# in its status: the status says only whether it checked the package.
lintian --show-overrides --fail-on none "$deb" >"$work/lintian" 2>&1
status=$?
if [[ $status != 0 ]]; then
    fail "lintian did not check the package (status $status): $(head -c 300 "$work/lintian")"
elif grep -q '^[EW]:' "$work/lintian"; then
    fail "lintian finds errors or warnings:"
    grep '^[EW]:' "$work/lintian"
else
    ok "lintian finds no errors and no warnings"
fi
# The override of embedded-library names no library: it may silence libpng
# and zlib alone, the two linked in on purpose.
others=$(sed -n 's/^O: [^ ]* embedded-library \([^ ]*\) .*/\1/p' "$work/lintian" | grep -vxE 'libpng|zlib' | sort -u)
[[ -z $others ]] && ok "lintian's overrides silence no embedded library but libpng and zlib" ||
    fail "lintian's override silences embedded libraries besides libpng and zlib:" $others

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
missing=""
for file in bin/{wavric,petalix}{,-snapshot} libexec/screenplots/{wavric,petalix}{,-snapshot} \
            share/screenplots/{EGAVGA.BGI,TRIP.CHR} share/man/man1/{wavric,petalix}{,-snapshot}.1.gz \
            share/applications/{wavric,petalix}.desktop \
            share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/{wavric,petalix}.png \
            share/doc/wavric/{copyright,changelog.gz}; do
    [[ -f $usr/$file ]] || missing="$missing $file"
done
[[ -z $missing ]] && ok "the package holds what an installation needs" || fail "missing from the package:$missing"

# From a directory without the run-time files, with arguments, which are
# ignored: the picture still reaches standard output.
elsewhere=$work/elsewhere
mkdir "$elsewhere"
for program in wavric petalix; do
    if ! (cd "$elsewhere" && "$usr/bin/$program-snapshot" one --two) >"$work/$program.png" 2>"$work/err"; then
        fail "$program-snapshot from another directory: $(head -c 300 "$work/err")"
    elif result=$("$png_diff" "$source/docs/$program.png" "$work/$program.png" "$work/diff.png"); then
        ok "the installed $program-snapshot, run from another directory, draws docs/$program.png"
    else
        fail "the installed $program-snapshot draws another picture than docs/$program.png: $result"
    fi
done

# The programs' own statuses and words reach the caller: a display that
# does not exist, and the run-time files gone.
out=$(cd "$elsewhere" && SCREENPLOTS_DISPLAY=nowhere "$usr/bin/wavric" </dev/null 2>"$work/err")
status=$?
if [[ $status == 255 && $out == *"Graphics not initialized"* && $(<"$work/err") == "wavric: SCREENPLOTS_DISPLAY=nowhere"* ]]; then
    ok "an unknown display: the program's message and status 255"
else
    fail "an unknown display: status $status, stdout '$out', stderr '$(<"$work/err")'"
fi
mv "$usr/share/screenplots" "$usr/share/gone"
out=$(cd "$elsewhere" && "$usr/bin/wavric-snapshot" 2>"$work/err")
status=$?
if [[ $status == 255 && $out == *"Graphics not initialized"* && $(<"$work/err") == "wavric-snapshot: cannot enter "*"/share/screenplots: No such file or directory"* ]]; then
    ok "without the data directory: the launcher says so, the program gives its not-initialized failure"
else
    fail "without the data directory: status $status, stdout '$out', stderr '$(<"$work/err")'"
fi
mv "$usr/share/gone" "$usr/share/screenplots"

# In a terminal, the installed command ends as the program itself does,
# whether by a key or by a signal sent to the process the caller started:
# the same status, terminal settings and screen. (The pid the caller knows
# is the program's, as the launcher replaces itself with it.)
# in_terminal's report without its timings, bytes and message.
fields() { sed -E 's/ (drawn_ms|ended_ms|bytes)=[^ ]*//g; s/ message=.*//'; }
for end in key:q signal:TERM signal:HUP; do
    expected=$(cd "$build" && SCREENPLOTS_DISPLAY=symbols "$in_terminal" "$end" ./wavric 2>&1 | fields)
    actual=$(cd "$elsewhere" && SCREENPLOTS_DISPLAY=symbols "$in_terminal" "$end" "$usr/bin/wavric" 2>&1 | fields)
    if [[ $actual == "$expected" && $expected == status=* ]]; then
        ok "ended by $end in a terminal, as the program is: $actual"
    else
        fail "ended by $end in a terminal: the installed command gives '$actual', the program '$expected'"
    fi
done

# Each manual page renders without a warning; the snapshot's page is the
# program's, through a .so link resolved from the manual's root.
for page in wavric petalix wavric-snapshot petalix-snapshot; do
    text=$(cd "$usr/share/man" && MANWIDTH=80 man -l --warnings "man1/$page.1.gz" 2>"$work/err")
    name=${page%-snapshot}
    if [[ -s $work/err ]]; then
        fail "man $page warns: $(head -c 300 "$work/err")"
    elif [[ $text != *"${name^^}(1)"* || $text != *SCREENPLOTS_DISPLAY* || $text != *"EXIT STATUS"* ]]; then
        fail "man $page does not render the program's page: $(head -c 200 <<<"$text")"
    else
        ok "man $page renders"
    fi
done

for program in wavric petalix; do
    entry=$usr/share/applications/$program.desktop
    if ! result=$(desktop-file-validate "$entry" 2>&1) || [[ -n $result ]]; then
        fail "$program.desktop: $result"
    elif ! grep -qx "Exec=$program" "$entry" || ! grep -qx "Icon=$program" "$entry"; then
        fail "$program.desktop runs or shows something else: $(grep -E '^(Exec|Icon)=' "$entry")"
    elif ! grep -qx "Name=$program" "$entry"; then
        # The window's title is the program's name: the menu shows the same.
        fail "$program.desktop names it otherwise than its window: $(grep '^Name=' "$entry")"
    else
        ok "$program.desktop validates, runs $program and calls it so"
    fi
    for size in 48 64 128 256; do
        icon=$usr/share/icons/hicolor/${size}x$size/apps/$program.png
        geometry=$(identify -format '%wx%h' "$icon" 2>&1)
        [[ $geometry == "${size}x$size" ]] || fail "$program's ${size}x$size icon is $geometry"
    done
done

# One place among programs: the package's section, the manual pages'
# section and the menu's category agree (math, 1, Math).
section=$(dpkg-deb -f "$deb" Section)
pages=$(cd "$usr/share/man" && ls -d man*)
headers=$(zcat "$usr"/share/man/man1/{wavric,petalix}.1.gz | sed -n 's/^\.TH [^ ]* \([^ ]*\) .*/\1/p' | sort -u)
categories=$(sed -n 's/^Categories=//p' "$usr"/share/applications/*.desktop | sort -u)
if [[ $section == math && $pages == man1 && $headers == 1 && $categories == "Science;Math;" ]]; then
    ok "section math, manual section 1, menu category Math"
else
    fail "the package's section '$section', manual folders '$pages' and sections '$headers', menu categories '$categories' disagree"
fi

# An icon is the picture shrunk: a one-pixel line of the picture stays a
# line in it, in the picture's colours, and the bands above and below the
# picture's 4:3 shape are transparent.
convert -size 640x480 xc:'#aaaaaa' -fill white -draw 'line 0,200 639,200' \
    -fill black -draw 'line 100,0 100,479' PNG24:"$work/lines.png"
"$make_icon" "$work/lines.png" 48 "$work/icon.png"
# The icon's 48x36 picture starts at row 6; the picture's row 200 falls in
# its row 15, column 100 in its column 7.
pixel() { convert "$work/icon.png" -format "%[pixel:p{$1,$2}]" info: 2>&1; }
checks=("0 0 srgba(0,0,0,0)" "47 47 srgba(0,0,0,0)" "30 21 srgba(255,255,255,1)" "7 30 srgba(0,0,0,1)" "30 30 srgba(170,170,170,1)")
bad=""
for check in "${checks[@]}"; do
    read -r x y want <<<"$check"
    got=$(pixel "$x" "$y")
    [[ $got == "$want" ]] || bad="$bad ($x,$y) is $got, not $want;"
done
[[ -z $bad ]] && ok "an icon keeps one-pixel lines and the shape of the picture" || fail "the icon of lines:$bad"
exit $failed
