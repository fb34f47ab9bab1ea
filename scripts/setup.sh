#!/bin/sh
# Installs what building, running and testing need, from Debian's packages.
set -e
packages="build-essential cmake pkg-config libsdl2-dev libpng-dev hershey-fonts-data
          libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils"
# Memcheck, and clang with libFuzzer and the sanitizer runtimes; llvm
# symbolizes their stack traces.
packages="$packages valgrind clang libclang-rt-14-dev llvm"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages >/dev/null
