#!/bin/bash
# cmake --install into a prefix, then the uninstall target: the prefix is
# left as it was found. Folders that were there before stay (empty or not),
# the ones the installation made go, and so does a prefix it made; a file
# someone else put in a folder it made keeps that folder. Nothing only the
# Debian package needs is installed.
#   install_test.sh <build directory>
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
# The build's own record of an installation a user made is put back.
saved=$work/saved
mkdir "$saved"
for record in install_manifest.txt install_folders.txt; do
    [[ -e $build/$record ]] && cp -p "$build/$record" "$saved/"
done
restore() {
    rm -f "$build/install_manifest.txt" "$build/install_folders.txt"
    cp -p "$saved"/* "$build/" 2>/dev/null
    rm -rf "$work"
}
trap restore EXIT
failed=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
listing() { (cd "$1" && find . | sort); }
install() { cmake --install "$build" --prefix "$1" >"$work/log" 2>&1 || { cat "$work/log"; fail "cmake --install --prefix $1"; }; }
uninstall() { cmake --build "$build" --target uninstall >"$work/log" 2>&1 || { cat "$work/log"; fail "the uninstall target"; }; }

# A prefix such as ~/.local, with some of the folders already there: one
# empty, one holding another program's manual page.
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man/man1"
echo other >"$prefix/share/man/man1/other.1"
before=$(listing "$prefix")
install "$prefix"
[[ -x $prefix/bin/wavric && -f $prefix/share/screenplots/EGAVGA.BGI ]] && ok "installed into a prefix" ||
    fail "the installation is incomplete: $(listing "$prefix" | tr '\n' ' ')"
debian_only=$(cd "$prefix" && ls -d share/lintian share/doc 2>/dev/null)
[[ -z $debian_only ]] && ok "nothing only the Debian package needs is installed" || fail "installed: $debian_only"
uninstall
after=$(listing "$prefix")
[[ $after == "$before" ]] && ok "uninstall leaves the prefix as it was" ||
    fail "the prefix differs after uninstall: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"

# A prefix the installation makes goes with it, and so does the folder it
# made above it; a stranger's file in a folder it made keeps that folder,
# and nothing else of the installation.
fresh=$work/fresh/prefix
install "$fresh"
install "$fresh"  # twice over, as an update does
uninstall
[[ ! -e $work/fresh && -d $work ]] && ok "uninstall removes a prefix it made, and only what it made" ||
    fail "after uninstall: $(ls -A "$work/fresh")"
install "$fresh"
echo mine >"$fresh/share/screenplots/mine"
uninstall
left=$(listing "$fresh" | tr '\n' ' ')
[[ $left == ". ./share ./share/screenplots ./share/screenplots/mine " && -z $(ls -A "$work/fresh" | grep -vx prefix) ]] &&
    ok "a file the installation did not put keeps its folders, and only them" || fail "left: $left"
exit $failed
