# Installs the kit from its build folder into a prefix inside it, builds examples/consumer against
# the installed package with find_package(ZumiKit), and runs its programs with the bundle the
# build assembled: the smallest host (the kit presented, its first screen printed, quit) and the
# host that calls the settings first. The test "consumer".
# The host is compiled and linked as the kit's own programs are (the compiler, the linker and the
# debug-information level the kit's build uses), so that the test spends its time on what it proves.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONFIG=... [-DCOMPILER=...] [-DLAUNCHER=...] [-DLINKER=lld|gold]
#         [-DDEBUG_FLAGS=...] -P RunConsumer.cmake
set(prefix ${BUILD_DIR}/consumer/prefix)
set(work ${BUILD_DIR}/consumer/build)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

# The README shows the smallest host as it is.
file(READ ${SOURCE_DIR}/examples/consumer/main.cpp smallest_host)
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "${smallest_host}" shown)
if(shown EQUAL -1)
  message(FATAL_ERROR "README.md does not show examples/consumer/main.cpp as it is")
endif()

file(REMOVE_RECURSE ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
# A host has the documents beside the headers, as the README says.
foreach(document README.md docs/ARCHITECTURE.md tools/service-sim/README.md)
  if(NOT EXISTS ${prefix}/share/doc/ZumiKit/${document})
    message(FATAL_ERROR "the package installs no ${document} in share/doc/ZumiKit")
  endif()
endforeach()
set(options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CONFIG})
if(COMPILER)
  list(APPEND options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
if(LAUNCHER)
  list(APPEND options -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
if(LINKER)
  list(APPEND options -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=${LINKER})
endif()
if(DEBUG_FLAGS)
  list(APPEND options -DCMAKE_CXX_FLAGS_DEBUG=${DEBUG_FLAGS})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer -B ${work} -G Ninja ${options})
run(${CMAKE_COMMAND} --build ${work})
foreach(program zumi_consumer zumi_consumer_settings_first)
  set(data ${BUILD_DIR}/consumer/data-${program})
  file(REMOVE_RECURSE ${data})
  file(MAKE_DIRECTORY ${data})
  run(${CMAKE_COMMAND} -E env ZUMI_DATA_DIR=${data} ${work}/${program} ${work}/HostApp.app)
endforeach()
