#!/bin/bash
# The README's commands as a new user runs them, each time on a minimal
# Debian root made from nothing (mmdebstrap --variant=minbase) with the
# source copied in:
#   fresh_root.sh <source directory> 12|13 <log directory>
# Command 1 (the set-up and build, then ./wavric): no compiler warning, the
# snapshot made there is docs/wavric.png byte for byte, and ./wavric, with
# no display and no terminal, says graphics are not initialized and ends
# with 255. On Debian 12, then in the same root the tests' set-up and build
# (command 2 but its ctest). On Debian 13, then in a second new root command
# 2 to the end: every test runs, and each skip is listed with the reason its
# test gave.
# Each step's output goes to <log directory>/fresh-<version>.log; a failed
# step's last lines are printed. As root, as CI runs it. The packages apt
# downloads are kept in /var/cache/screenplots/fresh-<suite> for the next
# run on this machine; each root is made anew, and it and every mount in it
# are gone when its part is done, however the script ends.
set -u
if [[ ($# != 3 && ${FRESH_ROOT_INSIDE:-} != yes) || ! $2 =~ ^1[23]$ ]]; then
    echo "usage: fresh_root.sh <source directory> 12|13 <log directory>" >&2
    exit 2
fi
if [[ $(id -u) != 0 ]]; then
    echo "fresh_root.sh: makes a Debian root and chroots into it: run it as root" >&2
    exit 2
fi
source=$(cd "$1" && pwd) version=$2 logs=$(mkdir -p "$3" && cd "$3" && pwd)
case $version in
    12) suite=bookworm ;;
    13) suite=trixie ;;
esac
mirror=http://deb.debian.org/debian
cache=/var/cache/screenplots/fresh-$suite
log=$logs/fresh-$version.log

# Every process whose root is the new root (what the steps left running),
# ended by its id, so that nothing holds the root once the script is done.
end_left_over() {
    local pid
    [[ -n $root ]] || return 0
    for pid in /proc/[0-9]*; do
        [[ $(readlink "$pid/root" 2>/dev/null) == "$root" ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
    done
}

# A command run in the background and waited for, so that a signal that
# ends this script is passed on to it; the script waits for its end, then
# exits as that signal asks.
child=
stop() {
    [[ -n $child ]] && kill -TERM "$child" 2>/dev/null && wait "$child"
    exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
waited() {
    local status
    "$@" &
    child=$!
    wait "$child"
    status=$?
    child=
    return $status
}

# The steps run in a mount namespace of their own, so that every mount they
# make is private to it and goes when its last process does; the trap also
# unmounts them as soon as the steps end.
if [[ ${FRESH_ROOT_INSIDE:-} != yes ]]; then
    mkdir -p "$cache"
    # One run at a time uses a cache: apt locks it and would not wait.
    exec 9>"$cache.lock"
    flock -w 3600 9 || { echo "FAIL: another run held $cache for an hour"; exit 1; }
    : >"$log"
    root=
    # Removed from this namespace, where nothing is mounted in it.
    trap 'end_left_over; rm -rf "$root"' EXIT
    parts="build test"
    [[ $version == 12 ]] && parts=build-tests
    status=0
    for part in $parts; do
        root=$(mktemp -d /var/tmp/screenplots-fresh.XXXXXX)
        waited env FRESH_ROOT_INSIDE=yes unshare --mount --propagation private -- \
            "$0" "$source" "$version" "$logs" "$root" "$part" || status=1
        end_left_over
        rm -rf "$root"
    done
    exit $status
fi
root=$4 part=$5

unmount_all() {
    local target
    # Deepest first: the mounts under the root, as this namespace sees them.
    awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r target; do umount -l "$target" 2>/dev/null; done
}
trap 'end_left_over; unmount_all' EXIT

failed=0
ok() { echo "ok: Debian $version: $*"; }
fail() { echo "FAIL: Debian $version: $*"; failed=1; }

# step [-s status] <seconds> <what> <command>...: the command, bounded in
# time, is to end with the status (0 by default); its output goes to $out
# and the log, and on failure its last lines are printed.
out=$logs/fresh-$version.step
step() {
    local expect=0 limit what start=$SECONDS status
    [[ $1 == -s ]] && { expect=$2; shift 2; }
    limit=$1 what=$2
    shift 2
    echo "=== $what" >>"$log"
    waited timeout -k 30 "$limit" "$@" >"$out" 2>&1 </dev/null
    status=$?
    cat "$out" >>"$log"
    if [[ $status == "$expect" ]]; then
        ok "$what ($((SECONDS - start)) s)"
        return 0
    fi
    [[ $status == 124 ]] && echo "timed out after $limit s" >>"$out"
    fail "$what: status $status after $((SECONDS - start)) s; the end of its output (all of it in $log):"
    tail -n 60 "$out"
    return 1
}

# The compiler's warnings in the last step's output, which there are none of.
no_warnings() {
    local warnings
    warnings=$(grep -E '^[^ :]+:[0-9]+:([0-9]+:)? warning: ' "$out")
    if [[ -z $warnings ]]; then
        ok "$1 without a warning"
    else
        fail "$1 with warnings:"
        echo "$warnings"
    fi
}

# A shell command in the root's copy of the source, with the environment
# of a login with no display: no DISPLAY, WAYLAND_DISPLAY or TERM.
in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
    sh -c 'cd /root/screenplots && eval "$1"' sh)

# The README's commands as it writes them: its indented lines that start
# with the set-up, the first without --test and the first with it.
command1=$(grep -m 1 -E '^    scripts/setup\.sh &&' "$source/README.md" | sed 's/^    //')
command2=$(grep -m 1 -E '^    scripts/setup\.sh --test &&' "$source/README.md" | sed 's/^    //')
if [[ -z $command1 || -z $command2 ]]; then
    echo "FAIL: the README has no indented 'scripts/setup.sh && ...' or 'scripts/setup.sh --test && ...' line"
    exit 1
fi

# The root: minbase, with the packages apt downloads kept in the cache
# (bind-mounted for the download, unmounted before mmdebstrap cleans up).
mount_cache='mkdir -p "$1/var/cache/apt/archives" && mount --bind '"$cache"' "$1/var/cache/apt/archives"'
step 300 "a minimal $suite root (mmdebstrap --variant=minbase)" \
    mmdebstrap --mode=root --variant=minbase --skip=essential/unlink \
    --setup-hook="$mount_cache" --customize-hook='umount "$1/var/cache/apt/archives"' \
    "$suite" "$root" "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb http://deb.debian.org/debian-security $suite-security main" || exit 1

# What a running system has mounted, and the cache.
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount --bind "$cache" "$root/var/cache/apt/archives"

# The source as a clone has it: the files git knows or would add, no builds.
mkdir "$root/root/screenplots"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$root/root/screenplots"

if [[ $part == build* ]]; then
    # The command as written ends with ./wavric: here, with no display and no
    # terminal, graphics are not initialized.
    step -s 255 600 "README command 1: $command1" "${in_root[@]}" "$command1" || exit 1
    no_warnings "the build"
    if [[ $(tail -n 3 "$out") == *"Graphics not initialized"* ]]; then
        ok "./wavric with no display and no terminal says graphics are not initialized, status 255"
    else
        fail "./wavric with no display and no terminal ended 255 without the not-initialized message"
    fi
    if waited timeout 60 "${in_root[@]}" '(cd build && ./wavric-snapshot) >/tmp/wavric.png' 2>>"$log" </dev/null &&
       cmp -s "$root/tmp/wavric.png" "$source/docs/wavric.png"; then
        ok "the snapshot made there is docs/wavric.png byte for byte"
    else
        fail "the snapshot made there is not docs/wavric.png"
    fi
fi
if [[ $part == build-tests ]]; then
    step 900 "the tests' set-up and build: ${command2% && ctest*}" "${in_root[@]}" "${command2% && ctest*}" &&
        no_warnings "the tests' build"
elif [[ $part == test ]]; then
    step 1800 "README command 2: $command2" "${in_root[@]}" "$command2"
    no_warnings "the build with the tests"
    # Each test that skipped, or skipped a case, with the reason it printed.
    tests_log=$logs/fresh-$version.tests.log
    cp "$root/root/screenplots/build/Testing/Temporary/LastTest.log" "$tests_log" 2>/dev/null || : >"$tests_log"
    skipped=$(sed -n 's/^\t *[0-9]* - \(.*\) (Skipped)$/\1/p' "$out" | tr '\n' ' ')
    awk -v skipped=" $skipped" -v version="$version" '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; output = 0; next }
        /^Output:$/ { output = 1; getline; next }
        /^<end of output>$/ { output = 0 }
        !output { next }
        index(skipped, " " name " ") { print "skip: Debian " version ": " name ": " $0; next }
        /: Skipped$/ { getline; reason = $0; next }
        /^\[  SKIPPED \] [^ ]+ \(/ { print "skip: Debian " version ": " name ": " $4 ": " reason }
    ' "$tests_log"
fi
# The cache keeps only what the lists still hold.
waited timeout 120 "${in_root[@]}" 'apt-get autoclean' >>"$log" 2>&1 </dev/null
exit $failed
