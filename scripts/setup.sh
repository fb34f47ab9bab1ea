#!/bin/sh
# Installs Debian's packages for building and running the programs; with
# --test, also what the tests and benchmarks need. Each set is a list of
# lines "packages  # why": add a package to the set that needs it.
# The sets are quoted heredocs, so a why may hold any character.
# shellcheck disable=SC2086 # the lists are split into words on purpose
set -e

build_packages=$(cat <<'END'
build-essential cmake pkg-config  # the compiler and the build
file                              # cpack -G DEB: which files are programs, for their computed dependencies
libpng-dev                        # the PNG writer (snapshots, kitty graphics), linked in with zlib
hershey-fonts-data                # the Roman Triplex glyphs TRIP.CHR is made from
libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxkbcommon-x11-dev  # the X11 window: its connection, shared-memory pictures, keys (headers only: loaded as a window opens)
libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev  # the Wayland window: its protocol (made by wayland-scanner), surfaces, keys (headers only: loaded as a window opens)
libdrm-dev                        # the Linux console: the kernel's mode-setting ioctls (headers only)
END
)

test_packages=$(cat <<'END'
libgtest-dev libbenchmark-dev     # GoogleTest and Google Benchmark
xvfb xdotool imagemagick x11-apps # the window tests: their own X server, keys sent, pictures read back (xwd)
x11-xserver-utils x11-utils       # xset (the repeat rate of the keys) and xprop, for the window tests
x11-xkb-utils                     # setxkbmap: the Wayland test's X keymap, which weston takes up
xterm kitty tmux                  # the terminal tests, each in a real terminal
screen                            # the terminal tests: GNU screen, which takes only the 16 colours and keeps no alternate screen as it starts
weston                            # the Wayland tests, on a compositor of their own
sway grim wtype                   # the Wayland tests on sway: output scales changed at run time (screenshots by grim), keys on two seats (wtype's virtual keyboard)
kwin-wayland                      # the Wayland tests on KWin, which offers fractional scales
emscripten python3-selenium       # the web pages, built and opened in headless Chromium
uglifyjs                          # shrinks the scripts of the pages
valgrind clang libclang-rt-dev llvm  # memcheck; libFuzzer and the sanitizers, and llvm to symbolize their traces
gnuplot-x11 time hyperfine chafa  # the peers and timers of the benchmarks (gnuplot-x11 has the png, sixelgd and canvas terminals too)
libxdamage-dev                    # run_timed sees the first picture of a window through the X Damage extension
lintian desktop-file-utils man-db # the package tests: the package, its menu entries and its manuals checked
debootstrap                       # the package installed on a minimal Debian root of its own (tests/package/bare_root.sh)
busybox-static cpio strace        # the console tests: the initramfs; strace for the pseudo-terminal check
xz-utils zstd                     # the console tests: the kernel's modules unpacked, however its package compressed them
mmdebstrap                        # CI's check of the README's commands on minimal Debian roots made from nothing
END
)

# Those of the tests' packages that Debian has for some processors only;
# where it has none, the tests that need them skip, saying why.
arch=$(dpkg --print-architecture)
case $arch in
    s390x) ;;
    *) test_packages="$test_packages
chromium chromium-driver          # the web pages' browser (Debian builds none for s390x)" ;;
esac
case $arch in
    amd64) test_packages="$test_packages
qemu-system-x86 linux-image-amd64 # the console tests: Debian's kernel booted in an x86-64 virtual machine, which runs the programs built here" ;;
esac

usage="usage: scripts/setup.sh [--test]"
tests=no
for arg in "$@"; do
    case $arg in
        --test) tests=yes ;;
        -h | --help) echo "$usage"; exit 0 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

# The package names of a set: its lines without their comments.
names() { printf '%s\n' "$1" | sed 's/#.*//' | xargs; }

# Recommended packages only with the tests, which were written with them.
packages=$(names "$build_packages")
what="building and running need"
recommends="--no-install-recommends"
if [ $tests = yes ]; then
    packages="$packages $(names "$test_packages")"
    what="building, running, the tests and the benchmarks need"
    recommends=""
fi

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "setup.sh: installing what $what: $packages"
# Waits up to 10 minutes for another apt or dpkg to finish.
lock="-o DPkg::Lock::Timeout=600"
$sudo apt-get $lock update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get $lock install -y $recommends $packages
