#!/bin/bash
# The pictures shown in the README are what the snapshot programs draw,
# pixel for pixel (the PNG bytes may differ with zlib). A picture that
# differs is kept as <build>/<name>.actual.png, with <name>.diff.png
# showing where.
#   docs_pictures.sh <source directory> <build directory> <png_diff>
set -u
source=$1 build=$(cd "$2" && pwd) png_diff=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The comparison itself: the same pixels written otherwise match, and one
# changed pixel is found where it is.
convert "$source/docs/wavric.png" -define png:compression-level=9 PNG24:"$work/rewritten.png"
convert "$source/docs/wavric.png" -fill red -draw 'point 5,7' PNG24:"$work/changed.png"
if cmp -s "$source/docs/wavric.png" "$work/rewritten.png" ||
   ! "$png_diff" "$source/docs/wavric.png" "$work/rewritten.png" "$work/diff.png"; then
    echo "FAIL: the same pixels in other PNG bytes do not compare equal"
    failed=1
elif result=$("$png_diff" "$source/docs/wavric.png" "$work/changed.png" "$work/diff.png") ||
     [[ $result != "1 pixels differ, within (5, 7)-(5, 7)" ]]; then
    echo "FAIL: a pixel changed at (5, 7) gives: $result"
    failed=1
else
    echo "ok: pictures compare by their pixels"
fi

for program in wavric petalix; do
    actual=$build/$program.actual.png diff=$build/$program.diff.png
    rm -f "$actual" "$diff"
    (cd "$build" && "./$program-snapshot") >"$actual"
    if result=$("$png_diff" "$source/docs/$program.png" "$actual" "$diff"); then
        echo "ok: docs/$program.png"
        rm -f "$actual"
    else
        echo "FAIL: docs/$program.png: $result; the snapshot is $actual, what differs in red in $diff." \
             "If the change is meant: (cd build && ./$program-snapshot > ../docs/$program.png)"
        failed=1
    fi
done
exit $failed
