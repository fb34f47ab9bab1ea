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
# dbus-launch, as a desktop has it, which starts a session bus for a
# program that finds none: the window's tests check that none is left.
packages="$packages dbus-x11"
# Memcheck, and clang with libFuzzer and the sanitizer runtimes; llvm
# symbolizes their stack traces.
packages="$packages valgrind clang libclang-rt-dev llvm"
# The Wayland window: the headers of libwayland-client, xkbcommon and
# libdecor (the libraries are loaded as a window opens), wayland-scanner
# and the protocols it makes the window's code from, and libdecor with its
# plugin, which draws the title bar and close button where the compositor
# draws none (weston, GNOME).
packages="$packages libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev libdecor-0-dev
          libdecor-0-0 libdecor-0-plugin-1-cairo"
# The benchmarks' peers and timers: gnuplot with its x11 terminal (this
# package has the png, sixelgd and canvas ones too; it and gnuplot-nox
# exclude each other), the X Damage extension, with which run_timed sees a
# window's first picture, and chafa's command-line tool for the terminal's.
packages="$packages gnuplot-x11 time hyperfine libxdamage-dev chafa"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages >/dev/null
