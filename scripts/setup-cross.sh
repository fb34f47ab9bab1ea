#!/bin/sh
# Installs what building the programs for another Linux architecture
# (cmake --preset linux-ARCH) and running them there under qemu-user need:
#   scripts/setup-cross.sh aarch64|armhf|i686|s390x
# On this machine, from Debian's packages: the cross compiler, qemu-user-static
# (with the kernel told to run the architecture's programs through it, and
# /etc/qemu-binfmt/ARCH pointing at the target's libraries) and,
# for i686, libc6-i386, which lets this amd64 machine run i386 programs
# itself. The target's own libraries are not installed on this machine: its
# -dev packages and everything they depend on are downloaded for that
# architecture alone and unpacked into /opt/screenplots-cross/ARCH (the
# target's root, which the presets and qemu look in), with apt's lists and
# downloads under /var/cache/screenplots-cross/ARCH. dpkg never hears of the
# architecture.
set -e
usage="usage: scripts/setup-cross.sh aarch64|armhf|i686|s390x"
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
case $1 in
    aarch64) debian=arm64 triplet=aarch64-linux-gnu qemu=aarch64 ;;
    armhf) debian=armhf triplet=arm-linux-gnueabihf qemu=arm ;;
    i686) debian=i386 triplet=i686-linux-gnu qemu=i386 ;;
    s390x) debian=s390x triplet=s390x-linux-gnu qemu=s390x ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
root=/opt/screenplots-cross/$1
state=/var/cache/screenplots-cross/$1
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
lock="-o DPkg::Lock::Timeout=600"

# On this machine: the compiler, the emulator; the build's own generators
# are built with the native compiler (scripts/setup.sh).
native="g++-$triplet qemu-user-static"
[ "$1" = i686 ] && native="$native libc6-i386"
# apt only when something is missing: several of these scripts may run at
# once, and apt's lists take one at a time.
missing=""
for package in $native; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing="$missing $package"
done
if [ -n "$missing" ]; then
    $sudo apt-get $lock update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get $lock install -y -qq --no-install-recommends $missing >/dev/null
fi

# The kernel runs a foreign program through qemu when binfmt_misc has it
# registered, so that a test's own child programs run as a user's would.
# Debian registers it where systemd or binfmt-support runs; elsewhere (a
# container, a CI machine) it is done here, from the package's own entry.
# Started so, qemu takes the programs' libraries from /etc/qemu-binfmt/ARCH,
# which is made to point at the target's root unless it is there already.
binfmt=/proc/sys/fs/binfmt_misc
if [ "$1" != i686 ]; then
    [ -e $binfmt/register ] || $sudo mount -t binfmt_misc binfmt_misc $binfmt
    if [ ! -e $binfmt/qemu-$qemu ]; then
        entry=$(grep -v '^#' /usr/lib/binfmt.d/qemu-$qemu.conf)
        printf '%s\n' "$entry" | $sudo tee $binfmt/register >/dev/null
    fi
    $sudo mkdir -p /etc/qemu-binfmt
    [ -e /etc/qemu-binfmt/$qemu ] || $sudo ln -s "$root" /etc/qemu-binfmt/$qemu
fi

# The target's packages, through a private apt of that architecture alone
# whose status knows of no package, so that each dependency is fetched.
. /etc/os-release
$sudo mkdir -p "$state/lists/partial" "$state/archives/partial"
[ -f "$state/status" ] || $sudo touch "$state/status"
printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb.debian.org/debian-security\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$VERSION_CODENAME" "$VERSION_CODENAME" "$VERSION_CODENAME" | $sudo tee "$state/debian.sources" >/dev/null
target_apt() {
    $sudo apt-get -q -o APT::Architecture=$debian -o APT::Architectures=$debian \
        -o Dir::State="$state" -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status" \
        -o Dir::Cache="$state" -o Dir::Cache::archives="$state/archives" \
        -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts" \
        -o Debug::NoLocking=1 "$@"
}
$sudo mkdir -p "$state/parts"
$sudo cp "$state/debian.sources" "$state/parts/debian.sources"
target_apt update -qq
# The libraries the build finds (scripts/setup.sh names why each), and the
# tests' GoogleTest.
target_apt install -d -y -qq --no-install-recommends \
    libpng-dev zlib1g-dev \
    libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxkbcommon-x11-dev \
    libwayland-dev wayland-protocols libxkbcommon-dev libdrm-dev \
    libgtest-dev >/dev/null

# Unpacked afresh. The C library's and compiler's development files are the
# cross compiler's own (/usr/$triplet); the target's copies would point the
# linker at its absolute paths. Their run-time libraries stay: qemu loads the
# programs' shared libraries from here.
$sudo rm -rf "$root"
$sudo mkdir -p "$root"
for deb in "$state"/archives/*.deb; do
    case $(basename "$deb") in
        libc6-dev_* | libcrypt-dev_* | libnsl-dev_* | linux-libc-dev_* | libgcc-*-dev_* | libstdc++-*-dev_* | libc-dev-bin_*) continue ;;
    esac
    $sudo dpkg-deb -x "$deb" "$root"
done
echo "setup-cross.sh: $1 ready: $(command -v $triplet-g++), qemu-$qemu-static, the target's libraries in $root"
