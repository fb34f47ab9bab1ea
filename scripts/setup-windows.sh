#!/bin/sh
# Installs what building the programs for Windows (cmake --preset windows)
# and testing them under wine need, and says what it adds to this machine:
#   - Debian's packages: the mingw-w64 cross compiler with zlib for it,
#     dpkg-dev, and wine with Xvfb, xdotool and ImageMagick for the tests;
#   - where apt knows no source of libpng yet, a list of Debian's source
#     packages, /etc/apt/sources.list.d/screenplots-source.sources, for this
#     release, its updates and its security suite;
#   - libpng for Windows, which Debian has no mingw package of: cross-built
#     from the source of the very version this machine runs (libpng16-16)
#     into /usr/local/x86_64-w64-mingw32, where the windows preset looks.
set -e
prefix=/usr/local/x86_64-w64-mingw32
sources=/etc/apt/sources.list.d/screenplots-source.sources
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
say() { echo "setup-windows.sh: $*"; }
apt_install() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@" >/dev/null; }

packages="g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev wine wine64 xvfb xdotool imagemagick libpng16-16"
say "installing with apt: $packages"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
apt_install $packages

# The libpng this machine runs, security updates included: its Windows
# build gets the same fixes.
version=$(dpkg-query -W -f '${Version}' libpng16-16)
if [ -f "$prefix/lib/libpng16.a" ] && [ "$(cat "$prefix/share/libpng1.6-version" 2>/dev/null)" = "$version" ]; then
    say "libpng $version for Windows is already in $prefix"
    exit 0
fi

# apt-get source reads deb-src lines, which a fresh Debian has none of.
has_source() { apt-cache showsrc libpng1.6 2>/dev/null | grep -qx "Version: $version"; }
if ! has_source; then
    . /etc/os-release
    say "adding $sources (Debian's source packages of $VERSION_CODENAME, $VERSION_CODENAME-updates and $VERSION_CODENAME-security)"
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
        "Suites: $VERSION_CODENAME $VERSION_CODENAME-updates" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
        "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
        "Suites: $VERSION_CODENAME-security" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $sudo tee "$sources" >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    if ! has_source; then
        say "no source package of libpng1.6 $version, the version this machine runs, is known to apt" >&2
        exit 1
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each step's output is shown only when it fails.
quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }
say "building libpng $version for Windows into $prefix"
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
