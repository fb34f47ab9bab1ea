#!/bin/sh
# Builds the programs for another architecture and checks them there, under
# qemu-user: both snapshots must write docs/'s pictures byte for byte, and
# the unit tests must pass (a skip prints its reason). On i686 the
# snapshots also run on this machine itself, which runs i386 programs.
#   scripts/cross_check.sh aarch64|armhf|i686|s390x [jobs]
# Installs what it needs first (scripts/setup-cross.sh); the build is
# build-ARCH in the source tree, as its preset says.
set -eu
usage="usage: scripts/cross_check.sh aarch64|armhf|i686|s390x [jobs]"
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
arch=$1
jobs=${2:-4}
case $arch in
    aarch64) qemu=qemu-aarch64-static ;;
    armhf) qemu=qemu-arm-static ;;
    i686) qemu=qemu-i386-static ;;
    s390x) qemu=qemu-s390x-static ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
source=$(cd "$(dirname "$0")/.." && pwd)
root=/opt/screenplots-cross/$arch
build=$source/build-$arch
cd "$source"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each step's output is shown only when it fails.
quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }

quietly scripts/setup-cross.sh "$arch"
quietly cmake --preset "linux-$arch"
quietly cmake --build --preset "linux-$arch" -j "$jobs"

failed=0
# same <how> <program> <runner...>: the snapshot run so equals docs/.
same() {
    how=$1 program=$2
    shift 2
    if (cd "$build" && "$@" "./$program-snapshot" >"$work/$program.png") && cmp -s "$work/$program.png" "docs/$program.png"; then
        echo "ok: $arch, $program-snapshot $how: docs/$program.png byte for byte"
    else
        echo "FAIL: $arch, $program-snapshot $how: not docs/$program.png"
        failed=1
    fi
}
for program in wavric petalix; do
    same "under qemu-user" $program $qemu -L "$root"
    [ "$arch" = i686 ] && same "natively" $program env
done

if ctest --test-dir "$build" -L unit -j "$jobs" --output-on-failure >"$work/ctest" 2>&1; then
    echo "ok: $arch, $(grep 'tests passed' "$work/ctest")"
else
    cat "$work/ctest"
    echo "FAIL: $arch, the unit tests"
    failed=1
fi
# Why each skipped test was skipped, in its own words.
for test in $(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$work/ctest"); do
    echo "skipped: $arch, $test: $(ctest --test-dir "$build" -R "^$test\$" -V 2>/dev/null | sed -n 's/^[0-9]*: skipped: //p')"
done
exit $failed
