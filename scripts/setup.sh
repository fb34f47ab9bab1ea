#!/bin/sh
# Installs what building, running, testing and benchmarking need, from
# Debian's packages.
set -e
# The build: xcb with MIT-SHM and xkbcommon for the X11 window (headers;
# the libraries are loaded as a window opens), libpng for the PNG writer
# and the kitty terminal mode, chafa for the sixel and symbols terminal
# modes, the Hershey glyphs TRIP.CHR is made from, GoogleTest and Google
# Benchmark.
packages="build-essential cmake pkg-config libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxkbcommon-x11-dev
          libpng-dev libchafa-dev hershey-fonts-data libgtest-dev libbenchmark-dev"
# The displays' tests, each in a real one: Xvfb with xdotool, xset, xprop
# and ImageMagick for the window, xterm, kitty and tmux for the terminal,
# weston (with xwd for its screenshots) for Wayland, emscripten and
# Chromium for the page.
packages="$packages xvfb xdotool x11-xserver-utils x11-utils imagemagick x11-apps xterm kitty tmux weston
          emscripten chromium chromium-driver python3-selenium"
packages="$packages uglifyjs"  # shrinks the pages' scripts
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
