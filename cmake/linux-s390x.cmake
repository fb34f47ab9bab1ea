# Building the programs for Debian's s390x (cmake --preset linux-s390x;
# scripts/setup-cross.sh s390x installs what it needs).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_ARCH s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_MULTIARCH s390x-linux-gnu)
set(CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
