# In an ordinary build, the web pages too when emscripten is installed, so
# that the tests can open them: each a build of this project with
# emscripten's toolchain (what emcmake gives it), in obj/web/<kind> of
# this build tree, redone (quickly, when nothing changed) with every build,
# and its pages installed, as a web server is given them, in web/<kind>.
# Besides the pages themselves, a set without the driver file and one
# without the font file.
find_program(EMCC emcc)
if(EMCC)
  get_filename_component(emscripten ${EMCC} REALPATH)
  get_filename_component(emscripten ${emscripten} DIRECTORY)
  set(EMSCRIPTEN_TOOLCHAIN ${emscripten}/cmake/Modules/Platform/Emscripten.cmake)
endif()
if(NOT EMCC OR NOT EXISTS "${EMSCRIPTEN_TOOLCHAIN}")
  message(STATUS "emscripten not found: no web pages, no web tests")
  return()
endif()

include(ExternalProject)
set(WEB_PAGES ${CMAKE_BINARY_DIR}/web)
foreach(kind pages no-driver no-font)
  set(options)
  if(kind STREQUAL "no-driver")
    set(options -DWEB_DRIVER_FILE=OFF)
  elseif(kind STREQUAL "no-font")
    set(options -DWEB_FONT_FILE=OFF)
  endif()
  ExternalProject_Add(web-${kind}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/obj/web/${kind}/build
    PREFIX ${CMAKE_BINARY_DIR}/obj/web/${kind}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${EMSCRIPTEN_TOOLCHAIN} ${options}
    # Into this build tree alone, also when the build runs within an
    # installation elsewhere (cpack's, which sets DESTDIR).
    INSTALL_COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${WEB_PAGES}/${kind}
    BUILD_ALWAYS ON)
endforeach()
