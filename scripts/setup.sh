#!/bin/sh
# Installs what building, running, testing and benchmarking need, from
# Debian's packages.
set -e
# The build: SDL2 for the window, libpng for the PNG writer and the kitty
# terminal mode, chafa for the sixel and symbols terminal modes, the Hershey
# glyphs TRIP.CHR is made from, GoogleTest and Google Benchmark.
packages="build-essential cmake pkg-config libsdl2-dev libpng-dev libchafa-dev hershey-fonts-data
          libgtest-dev libbenchmark-dev"
# The displays' tests, each in a real one: Xvfb with xdotool and ImageMagick
# for the window, xterm, kitty and tmux for the terminal, weston (with xwd
# for its screenshots) for Wayland, emscripten and Chromium for the page.
packages="$packages xvfb xdotool imagemagick x11-apps xterm kitty tmux weston
          emscripten chromium chromium-driver python3-selenium"
packages="$packages uglifyjs"  # shrinks the pages' scripts
# The console display: libdrm's headers for the kernel's mode-setting ioctls.
packages="$packages libdrm-dev"
# The console test: a qemu machine booting Debian's kernel, with busybox
# and the DRM modules in an initramfs made by cpio; strace for the check
# that a pseudo-terminal never opens a graphics card.
packages="$packages qemu-system-x86 linux-image-amd64 busybox-static cpio strace"
# dbus-launch, as a desktop has it, which starts a session bus for a
# program that finds none: the window's tests check that none is left.
packages="$packages dbus-x11"
# Memcheck, and clang with libFuzzer and the sanitizer runtimes; llvm
# symbolizes their stack traces.
packages="$packages valgrind clang libclang-rt-dev llvm"
# The benchmarks' peers and timers: gnuplot with its x11 terminal (this
# package has the png, sixelgd and canvas ones too; it and gnuplot-nox
# exclude each other), the X Damage extension, with which run_timed sees a
# window's first picture, and chafa's command-line tool for the terminal's.
packages="$packages gnuplot-x11 time hyperfine libxdamage-dev chafa"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages >/dev/null
