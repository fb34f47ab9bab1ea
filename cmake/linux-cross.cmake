# What the linux-ARCH presets share: Debian's cross compiler for
# CROSS_TRIPLET, the target's libraries from the root that
# scripts/setup-cross.sh unpacks them into, and qemu-user to run its
# programs. The including file sets CROSS_ARCH, CROSS_TRIPLET,
# CROSS_MULTIARCH (the target's library directory's name) and CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CROSS_ROOT /opt/screenplots-cross/${CROSS_ARCH})
if(NOT IS_DIRECTORY ${CROSS_ROOT}/usr/lib/${CROSS_MULTIARCH})
  message(FATAL_ERROR "No libraries for ${CROSS_ARCH} in ${CROSS_ROOT}: run scripts/setup-cross.sh ${CROSS_ARCH}")
endif()
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_MULTIARCH})

# Headers and libraries from the target's root or the compiler's own
# (/usr/TRIPLET); programs (the build's tools) from this machine.
set(CMAKE_FIND_ROOT_PATH ${CROSS_ROOT} /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files alone and puts the root before
# their paths.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} ${CROSS_ROOT}/usr/lib/${CROSS_MULTIARCH}/pkgconfig:${CROSS_ROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CROSS_ROOT})

# The root's shared libraries name others of the root, which the linker
# finds there.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${CROSS_ROOT}/usr/lib/${CROSS_MULTIARCH}:${CROSS_ROOT}/lib/${CROSS_MULTIARCH}")

# The tests and the build's own runs of the programs (the icons) go through
# qemu, with the target's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CROSS_QEMU}-static -L ${CROSS_ROOT})

# The programs a test starts itself are handed to qemu by the kernel
# (scripts/setup-cross.sh registers it), which looks for their libraries
# where this says.
set(CROSS_TEST_ENVIRONMENT QEMU_LD_PREFIX=${CROSS_ROOT})
