# Building the programs for Debian's i386 (cmake --preset linux-i686;
# scripts/setup-cross.sh i686 installs what it needs).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_ARCH i686)
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_MULTIARCH i386-linux-gnu)
set(CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# This machine runs the i386 programs a test starts itself, through
# libc6-i386's loader, with the root's libraries.
list(APPEND CROSS_TEST_ENVIRONMENT
     LD_LIBRARY_PATH=${CROSS_ROOT}/lib/${CROSS_MULTIARCH}:${CROSS_ROOT}/usr/lib/${CROSS_MULTIARCH})
