# Building the programs for Debian's armhf (cmake --preset linux-armhf;
# scripts/setup-cross.sh armhf installs what it needs).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_ARCH armhf)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_MULTIARCH arm-linux-gnueabihf)
set(CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
