# cmake -DSOURCE_DIR=<the kit's source root> -DWORK=<folder> -DGENERATOR=... -DMAKE_PROGRAM=...
#       -DCOMPILER=... -DPROBES=<probe>[,<probe>...] -DREFUSAL=<regular expression> -P RefuseInTree.cmake
#
# Copies tests/layers/tree (an interface library and a core beneath it, made with the kit's
# zumi_library) into WORK and builds it: as it is it must build, so that a refusal is the probe's
# doing. Then each probe of tests/layers/probe in turn is added to the core's folder
# (Classes/Models) and the tree built again: the build must stop, with output that names the probe
# and matches REFUSAL.
set(tree ${WORK}/tree)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE_DIR}/tests/layers/tree/ DESTINATION ${tree})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
  -DCMAKE_CXX_COMPILER=${COMPILER} -DZUMI_SOURCE_DIR=${SOURCE_DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The tree does not configure:\n${out}")
endif()

function(build_tree result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build_tree(code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The tree does not build even without a probe:\n${out}")
endif()

string(REPLACE "," ";" probes "${PROBES}")
foreach(probe ${probes})
  set(placed ${tree}/Classes/Models/${probe})
  file(COPY_FILE ${SOURCE_DIR}/tests/layers/probe/${probe} ${placed})
  build_tree(code out)
  file(REMOVE ${placed})
  if(code EQUAL 0)
    message(FATAL_ERROR "The tree builds with ${probe} in its core: an include that points up a layer is let through")
  endif()
  if(NOT out MATCHES "${probe}" OR NOT out MATCHES "${REFUSAL}")
    message(FATAL_ERROR "The tree did not build with ${probe} in its core, but not for the reason expected (${REFUSAL}):\n${out}")
  endif()
  message(STATUS "Refused as it should be: ${probe}")
endforeach()
