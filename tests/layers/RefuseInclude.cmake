# cmake -DCOMPILER=... -DSOURCE_DIR=... -DPROBE=<source> -DHEADER=<header it includes>
#       -DLOWER_FLAGS=<file> -DUPPER_FLAGS=<file> -P RefuseInclude.cmake
#
# Compiles PROBE twice, with the include flags (one a line) in each file: with UPPER_FLAGS it must
# compile, with LOWER_FLAGS the compiler must stop because it cannot find HEADER, and for no other
# reason.
if(NOT EXISTS ${SOURCE_DIR}/${HEADER})
  message(FATAL_ERROR "${HEADER} is gone: point the probe at a header of the screens that exists")
endif()

function(compile_probe flags_file result output)
  file(STRINGS ${flags_file} flags)
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${PROBE}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile_probe(${UPPER_FLAGS} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The probe does not compile even with the screens' include roots:\n${out}")
endif()

compile_probe(${LOWER_FLAGS} code out)
if(code EQUAL 0)
  message(FATAL_ERROR "A lower library's include roots reach ${HEADER}: an include that points up a layer compiles")
endif()
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(NOT out MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
  message(FATAL_ERROR "The probe failed to compile, but not for want of ${HEADER}:\n${out}")
endif()
message(STATUS "Refused as it should be: ${HEADER} is not reachable from the lower library")
