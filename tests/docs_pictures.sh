#!/bin/bash
# The pictures shown in the README are what the snapshot programs write.
#   docs_pictures.sh <source directory> <build directory>
set -u
source=$1 build=$2
failed=0
for program in wavric petalix; do
    if (cd "$build" && "./$program-snapshot") | cmp -s - "$source/docs/$program.png"; then
        echo "ok: docs/$program.png"
    else
        echo "FAIL: docs/$program.png differs; remake it: (cd build && ./$program-snapshot > ../docs/$program.png)"
        failed=1
    fi
done
exit $failed
