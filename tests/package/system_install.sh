#!/bin/bash
# The package installed with apt, as a user installs it, used from another
# directory, then purged: nothing of it is left. It changes the system, so
# CI runs it, as root on a machine of its own; it is no ctest test.
#   system_install.sh <source directory> <build directory>
set -u
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
if [[ $(id -u) != 0 ]]; then
    echo "system_install.sh: installs a package into this system: run it as root, on a machine of its own" >&2
    exit 2
fi
if dpkg -s wavric >/dev/null 2>&1; then
    echo "system_install.sh: wavric is installed already; remove it first" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: cpack made no package"
    exit 1
fi
deb=$(echo "$work"/out/wavric_*.deb)
if ! apt_get install -y "$deb" >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: apt install $deb"
    exit 1
fi
ok "apt installs ${deb##*/}"
dpkg -L wavric >"$work/files"

[[ $(command -v wavric) == /usr/bin/wavric ]] && ok "wavric is on the PATH" || fail "wavric is not /usr/bin/wavric: $(command -v wavric)"
for program in wavric petalix; do
    if (cd /tmp && "$program-snapshot") >"$work/$program.png" 2>"$work/err" &&
       differ=$(compare -metric AE "$source/docs/$program.png" "$work/$program.png" null: 2>&1) && [[ $differ == 0 ]]; then
        ok "$program-snapshot, run from /tmp, draws docs/$program.png"
    else
        fail "$program-snapshot from /tmp: $(head -c 300 "$work/err") ${differ:-} pixels differ"
    fi
    page=$(man -w "$program" 2>&1)
    if [[ $page == "/usr/share/man/man1/$program.1.gz" ]] && MANWIDTH=80 man "$program" 2>&1 | grep -q SCREENPLOTS_DISPLAY &&
       MANWIDTH=80 man "$program-snapshot" 2>&1 | grep -q "$program-snapshot"; then
        ok "man $program and man $program-snapshot"
    else
        fail "man $program: $page"
    fi
done

if apt_get purge -y wavric >"$work/log" 2>&1 && ! dpkg -s wavric >/dev/null 2>&1; then
    ok "apt purges wavric"
else
    cat "$work/log"
    fail "apt purge wavric"
fi
left=""
while read -r path; do
    # Directories others share (/usr/bin, /usr/share/man/man1) stay.
    if [[ -e $path && ! -d $path ]] || [[ -d $path && ( $path == */screenplots || $path == */doc/wavric ) ]]; then
        left="$left $path"
    fi
done <"$work/files"
[[ -z $left ]] && ok "nothing of the package is left" || fail "left behind:$left"
exit $failed
