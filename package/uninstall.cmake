# Removes what cmake --install put in place: every file its manifest
# (MANIFEST) names, then every folder it made (FOLDERS, noted as it
# started), each only once nothing is left in it, the deepest first. A
# folder that was there before the installation is never removed.
#   cmake -DMANIFEST=<install_manifest.txt> -DFOLDERS=<install_folders.txt> -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file ${files})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

set(folders)
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
  list(REMOVE_DUPLICATES folders)
  # The deepest first, so that a folder is empty by the time it is reached.
  list(SORT folders ORDER DESCENDING)
endif()
set(kept)
foreach(folder ${folders})
  if(IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      message(STATUS "Keeping ${folder}: it holds files the installation did not put there")
      list(APPEND kept "${folder}")
    else()
      message(STATUS "Removing ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
# What is kept is still the installation's to remove, once emptied.
list(JOIN kept "\n" kept)
if(kept)
  file(WRITE "${FOLDERS}" "${kept}\n")
else()
  file(REMOVE "${FOLDERS}")
endif()
file(REMOVE "${MANIFEST}")
