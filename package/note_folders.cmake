# Run as an installation starts: appends to the file MADE_FOLDERS each of
# FOLDERS (relative to the prefix, the deepest first, the prefix last) that
# does not exist yet, as the absolute path the installation will make, and
# the folders above the prefix that it will make too. Only a whole
# installation, whose manifest (install_manifest.txt) uninstall reads: one
# of a component (cpack's staging among them) keeps a manifest of its own.
if(CMAKE_INSTALL_COMPONENT)
  return()
endif()
foreach(folder ${FOLDERS})
  get_filename_component(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${path}")
    file(APPEND "${MADE_FOLDERS}" "${path}\n")
  endif()
endforeach()
get_filename_component(above "${path}" DIRECTORY)
while(NOT IS_DIRECTORY "${above}")
  file(APPEND "${MADE_FOLDERS}" "${above}\n")
  get_filename_component(above "${above}" DIRECTORY)
endwhile()
