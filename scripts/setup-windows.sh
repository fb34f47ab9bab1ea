#!/bin/sh
# Installs what building the programs for Windows (cmake --preset windows)
# and testing them under wine need, from Debian's packages: the mingw-w64
# cross compiler with zlib for it, wine, and libpng, which Debian has no
# mingw package of: it is cross-built here from Debian's own libpng1.6
# source package into the prefix the windows preset looks in.
set -e
prefix=/usr/local/x86_64-w64-mingw32
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
apt_install() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@" >/dev/null; }

# The cross compiler and zlib; dpkg-dev unpacks the source package. The
# tests: wine, with Xvfb, xdotool and ImageMagick for the window and its
# screenshots, as the Linux window's tests.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
apt_install g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev wine wine64 xvfb xdotool imagemagick

# apt-get source reads deb-src lines, which a fresh Debian has none of: one
# for the machine's own release, so the source is the one its libpng is
# built from.
. /etc/os-release
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$VERSION_CODENAME" | $sudo tee /etc/apt/sources.list.d/debian-source.sources >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
fi

# Built once per version of the source package.
version=$(apt-cache showsrc libpng1.6 | sed -n 's/^Version: //p' | sort -V | tail -n 1)
if [ -f "$prefix/lib/libpng16.a" ] && [ "$(cat "$prefix/share/libpng1.6-version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each step's output is shown only when it fails.
quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }
(
    cd "$work"
    quietly apt-get source "libpng1.6=$version"
    cd libpng1.6-*/
    # Static only, so the programs carry it and no DLL goes beside them.
    quietly ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static
    quietly make -j"$(nproc)"
    quietly $sudo make install
)
$sudo mkdir -p "$prefix/share"
echo "$version" | $sudo tee "$prefix/share/libpng1.6-version" >/dev/null
