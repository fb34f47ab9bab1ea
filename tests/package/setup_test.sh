#!/bin/bash
# scripts/setup.sh with apt-get and sudo stood in for, recording what they
# were asked: it says what it installs, waits for a held lock, shows apt's
# progress, installs by default what building and running need and none
# of the tests' tools, and with --test those too; every package it names
# is one Debian's package lists know.
#   setup_test.sh <source directory>
set -u
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

mkdir "$work/bin"
printf '#!/bin/sh\necho "$*" >>"%s/calls"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

# The packages an install call names: its words after "install", less options.
installed() { sed -n 's/.* install //p' "$work/calls" | tr ' ' '\n' | grep -v '^-' | grep .; }
for set in default --test; do
    : >"$work/calls"
    args=()
    [[ $set == --test ]] && args=(--test)
    if ! PATH=$work/bin:$PATH sh "$source/scripts/setup.sh" "${args[@]}" >"$work/out" 2>&1; then
        fail "setup.sh $set: $(head -c 300 "$work/out")"
        continue
    fi
    installed >"$work/$set"
    calls=$(<"$work/calls")
    if [[ $(head -n 1 "$work/out") != "setup.sh: installing what "*": $(tr '\n' ' ' <"$work/$set" | sed 's/ $//')" ]]; then
        fail "setup.sh $set does not first say what it installs: $(head -n 1 "$work/out")"
    elif [[ $(grep -c 'DPkg::Lock::Timeout=[1-9]' <<<"$calls") != 2 ]]; then
        fail "setup.sh $set: an apt-get call that does not wait for a held lock: $calls"
    elif grep -q -E '(^| )(-q+|--quiet)( |$)' <<<"$calls"; then
        fail "setup.sh $set hides apt's progress: $calls"
    else
        ok "setup.sh $set says what it installs and waits for a held lock"
    fi
done

heavy=$(grep -x -E 'chromium|emscripten|kitty|weston|clang|valgrind|gnuplot-x11|xvfb|libgtest-dev|lintian' "$work/default" | tr '\n' ' ')
[[ -z $heavy ]] && ok "by default, none of the tests' tools" || fail "setup.sh installs the tests' tools by default: $heavy"
for needed in build-essential cmake libpng-dev hershey-fonts-data libgtest-dev lintian desktop-file-utils man-db; do
    grep -qx "$needed" "$work/--test" || fail "setup.sh --test leaves out $needed"
done
missing=$(comm -23 <(sort -u "$work/default") <(sort -u "$work/--test") | tr '\n' ' ')
[[ -z $missing ]] && ok "--test installs the build's packages too" || fail "--test leaves out: $missing"

# One apt-cache call: a block per package it knows, "name:" then its candidate.
# shellcheck disable=SC2046
apt-cache policy $(sort -u "$work/--test") 2>/dev/null |
    awk '/^[^ ]/ { name = $1; sub(/:$/, "", name) } /^ *Candidate:/ && $2 != "(none)" { print name }' |
    sort -u >"$work/known"
unknown=$(comm -23 <(sort -u "$work/--test") "$work/known" | tr '\n' ' ')
[[ -z $unknown ]] && ok "every package setup.sh names is in Debian's lists" || fail "packages apt does not know: $unknown"

PATH=$work/bin:$PATH sh "$source/scripts/setup.sh" --tests >/dev/null 2>"$work/err"
status=$?
[[ $status == 2 && $(<"$work/err") == usage:* ]] && ok "an unknown option: its usage, status 2" ||
    fail "setup.sh --tests: status $status, $(<"$work/err")"
exit $failed
