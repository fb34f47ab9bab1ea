# Building the programs for Debian's arm64 (cmake --preset linux-aarch64;
# scripts/setup-cross.sh aarch64 installs what it needs).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_ARCH aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_MULTIARCH aarch64-linux-gnu)
set(CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
