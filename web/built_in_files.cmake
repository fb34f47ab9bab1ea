# cmake -DOUTPUT=<file> "-DFILES=<file>;..." -P built_in_files.cmake
#
# Writes OUTPUT: for each of FILES an entry {name, bytes, size} of the table
# of files built into a page (platform/drawing/built_in_file.cpp), its bytes
# as a string literal of \x escapes.
set(entries "")
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${hex}")
  string(APPEND entries "    {\"${name}\", \"${bytes}\", ${size}},\n")
endforeach()
file(WRITE ${OUTPUT} "${entries}")
