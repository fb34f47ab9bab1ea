# Settings of a web build (emcmake), made before any target exists.

# Debian's emscripten runs its JavaScript tools with node, which must find
# Debian's node modules (acorn, for one): at configure time through this
# process's environment, at build time through every link step.
set(NODE_MODULES /usr/share/nodejs)
set(ENV{NODE_PATH} "${NODE_MODULES}")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${NODE_MODULES})

# Debug information would make the wasm several times larger: a page is
# built for size unless asked otherwise.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE MinSizeRel)
endif()
# Built for size, smaller still: optimized across the sources at link time
# (LTO) and for the fewest bytes (-Oz), 3.5 KB off the wasm.
add_compile_options("$<$<CONFIG:MinSizeRel>:-Oz;-flto>")
add_link_options("$<$<CONFIG:MinSizeRel>:-Oz;-flto>")

# The build-time generators run under node. emcmake names it with a flag
# that newer node refuses (--experimental-wasm-threads): plain node it is.
find_program(NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NODE})
