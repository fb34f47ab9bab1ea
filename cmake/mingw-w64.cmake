# Building the programs for 64-bit Windows with Debian's mingw-w64
# (cmake --preset windows; scripts/setup-windows.sh installs what it needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The win32 thread model: the programs use no threads of the C++ library,
# and nothing then pulls in winpthread.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The compiler's own libraries (zlib among them), and libpng where the set-up
# script installs it.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 /usr/local/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the C++ runtime too: no DLL goes beside the
# programs but the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# A release's .exe files are copied to another machine as they are: no
# symbols or debug information, a quarter of their size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)
