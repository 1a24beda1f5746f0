# cmake -DLIBRARY=<name> -DCOMPILER=<c++ compiler> -DFILES=<file> -DUNIT=<source> -DFLAGS=<file>
#       -DSTAMP=<file> -P CheckIncludes.cmake
#
# The include check of one library (see zumi_check_includes), run when one of its files changes:
# - no file of the library (FILES lists them, one a line) includes a path with a ".." in it: such a
#   path climbs out of a folder, past the include roots, to any header of the source tree;
# - UNIT, which includes every header of the library by its path from the source root, preprocesses
#   with the include and definition flags in FLAGS (one a line), those a user of the library gets:
#   a header that includes what the library may not use stops it, whether or not a source of the
#   library includes that header.
# STAMP is touched when both hold.
file(STRINGS ${FILES} files)
set(climbing)
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include(_next)?[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include(_next)?[ \t]*[<\"]([^\">]*)")
      set(path ${CMAKE_MATCH_2})
      if("/${path}/" MATCHES "/\\.\\./")
        string(APPEND climbing "\n  ${file}: ${path}")
      endif()
    endif()
  endforeach()
endforeach()
if(climbing)
  message(FATAL_ERROR "${LIBRARY}: an include climbs out of its folder with \"..\", around the include roots that decide "
    "what the library may use. Include the header by its path from the source root (\"Platform/ui/View.h\"):${climbing}")
endif()

file(STRINGS ${FLAGS} flags)
execute_process(COMMAND ${COMPILER} -std=c++20 -E -o /dev/null ${flags} ${UNIT}
  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: a header includes what the library may not use (its own headers and those of "
    "the libraries it lists as PUBLIC are all a user of it sees):\n${output}")
endif()
file(TOUCH ${STAMP})
