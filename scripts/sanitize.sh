#!/bin/bash
# The whole test suite again, built with AddressSanitizer and Undefined-
# BehaviorSanitizer, then both snapshot programs under valgrind's memcheck.
#   scripts/sanitize.sh [plain build directory, default build]
# The sanitized build goes in <plain build directory>-sanitize. Valgrind
# can't run sanitized programs, and can't check the heap of the plain
# build's snapshots, which are linked fully static: it runs the same
# programs built with glibc shared (SNAPSHOT_STATIC off), in
# <plain build directory>-dynamic.
set -euo pipefail
cd "$(dirname "$0")/.."
plain=${1:-build}
sanitized=$plain-sanitize
jobs=$(nproc)

# The programs truncate floats to integers, which GCC's "undefined" leaves
# unchecked; the library's own assertions catch indexing within capacity,
# which ASan can't see. The benchmarks are no tests, so they are left out.
cmake -S . -B "$sanitized" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all \
-fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
cmake --build "$sanitized" -j"$jobs"
# A distinct status for any report, so that no test expecting a failure of
# the program takes a sanitizer's for it.
export ASAN_OPTIONS=detect_leaks=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:exitcode=86
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
failed=0
ctest --test-dir "$sanitized" --output-on-failure || failed=1
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

dynamic=$plain-dynamic
cmake -S . -B "$dynamic" -DSNAPSHOT_STATIC=OFF -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE
cmake --build "$dynamic" -j"$jobs" --target wavric-snapshot petalix-snapshot runtime_files
build=$(cd "$dynamic" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/real" "$work/no-font" "$work/no-driver"
cp "$build/EGAVGA.BGI" "$build/TRIP.CHR" "$work/real/"
cp "$build/EGAVGA.BGI" "$work/no-font/"
# memcheck <directory> <expected status> <program>: zero errors, no definite leaks.
memcheck() {
    local dir=$1 expected=$2 program=$3 status=0
    # In a static program memcheck can't see the heap, and would pass it.
    if ! ldd "$build/$program" >/dev/null 2>&1; then
        echo "FAIL: valgrind $program: linked statically, so its heap can't be checked"
        failed=1
        return
    fi
    (cd "$work/$dir" && valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite "$build/$program" >"$work/out" 2>"$work/err") || status=$?
    if [[ $status != "$expected" ]]; then
        echo "FAIL: valgrind $program, $dir: status $status, expected $expected"
        cat "$work/err"
        failed=1
    else
        echo "ok: valgrind $program, $dir"
    fi
}
for program in wavric-snapshot petalix-snapshot; do
    memcheck real 0 "$program"
    memcheck no-font 0 "$program"
    memcheck no-driver 255 "$program"
done
exit $failed
