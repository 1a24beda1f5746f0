include(GNUInstallDirs)

# Warnings for the project's own code; third-party headers are included as system headers.
function(zumi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # GCC 12 reports false -Wrestrict positives inside std::string at -O2 and above.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# With clang, every target of the project reuses one precompiled header of the standard library and
# JSON headers most files include (the test programs one that adds GoogleTest): each unit then
# starts from them parsed, and their templates instantiated, once for the whole build. GCC's
# precompiled headers cost more to load than they save here, so GCC builds without them.
# Called once, after every target is defined.
function(zumi_share_precompiled_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ZUMI_SHARED_PCH)
    return()
  endif()
  set(common <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)
  zumi_precompiled_header_owner(zumi_shared_headers ${common})
  if(TARGET GTest::gmock)
    zumi_precompiled_header_owner(zumi_shared_test_headers ${common} <gmock/gmock.h> <gtest/gtest.h>)
    target_link_libraries(zumi_shared_test_headers PRIVATE GTest::gmock)
  endif()

  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR target MATCHES "^zumi_shared_")
        continue()
      endif()
      get_target_property(libraries ${target} LINK_LIBRARIES)
      # Compiler options that a library brings (libsecret's -pthread) must match the header's:
      # a target that links such a library parses the headers itself.
      set(brought_options)
      foreach(library ${libraries})
        if(TARGET ${library})
          get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
          list(APPEND brought_options ${options})
        endif()
      endforeach()
      list(FILTER brought_options EXCLUDE REGEX "-NOTFOUND$")
      if(brought_options)
        continue()
      elseif(libraries MATCHES "GTest::")
        target_precompile_headers(${target} REUSE_FROM zumi_shared_test_headers)
      else()
        target_precompile_headers(${target} REUSE_FROM zumi_shared_headers)
      endif()
    endforeach()
  endwhile()
endfunction()

function(zumi_precompiled_header_owner name)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/${name}.cpp CONTENT "// Builds the precompiled header ${name}.\n")
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/${name}.cpp)
  zumi_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# With ZUMI_UNITY_BUILD, a target's files are compiled in batches of eight: the standard, JSON,
# Boost and GoogleTest headers are parsed once a batch instead of once a file. Names in anonymous
# namespaces therefore must not repeat within a library or test program, and a test fixture in an
# anonymous namespace sits in an included file, which GCC would otherwise warn about.
function(zumi_unity_build target)
  if(ZUMI_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# zumi_library(<name> EXPORT_NAME <name in the Zumi:: namespace> DIRS <folder>...
#              [PUBLIC <library>...] [PRIVATE <library>...] [REGISTERS_CLASSES])
#
# A static library of every source file below the folders, compiled with the project's warnings.
# Its headers are included by their path from the source root ("Platform/net/URL.h"), through an
# include root of its own (see zumi_include_root); it is exported as Zumi::<export name> and has
# that alias in the build tree too. The dependencies are the layer picture: list every library
# whose headers the sources include, and nothing else (PUBLIC: those the headers include too); an
# include of any other library's header does not compile. With ZUMI_CHECK_INCLUDES the library's
# include check (zumi_check_includes) runs before its sources compile.
#
# REGISTERS_CLASSES: the library's classes register themselves with the storyboard loader from
# files nothing else refers to, so every program keeps all of its object files. The library is
# then an interface over the archive <name>_archive, linked whole.
#
# While the folders hold no source file yet, the library is an interface library over its public
# dependencies, so that what links it needs no change when the first file arrives.
#
# The short form zumi_library(<name> <folder>...) makes a plain static library exported under its
# own name; the caller adds its dependencies with target_link_libraries.
# The include root of a library in the build tree, build/include/<name>/, holding a link to each of
# its folders at the folder's path from the source root (build/include/zumi_platform_net/Platform/net).
# A library, and whatever links it, sees through it only that library's headers and those of its
# public dependencies, not the whole source tree. Sets <out> to the root.
function(zumi_include_root name out)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  foreach(dir ${ARGN})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${dir})
    if(path STREQUAL "" OR path MATCHES "^\\.\\./")
      message(FATAL_ERROR "${name}: ${dir} is not a folder below the source root")
    endif()
    if(NOT IS_SYMLINK ${root}/${path})
      get_filename_component(parent ${root}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${dir} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Writes to <file> the flags, one a line, with which a compiler sees the headers that <target> sees:
# -I for each include folder (the compiler's own folders left out, as in the build's command lines)
# and -D for each definition. SOURCES: as the target's own files are compiled (its private
# dependencies too); USERS: as a file of whatever links the target is (only what it gives them).
function(zumi_include_flags target file view)
  if(view STREQUAL "SOURCES")
    set(prefix)
  elseif(view STREQUAL "USERS")
    set(prefix INTERFACE_)
  else()
    message(FATAL_ERROR "zumi_include_flags: the view is SOURCES or USERS, not ${view}")
  endif()
  set(implicit_dirs)
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" dir "${dir}")
    list(APPEND implicit_dirs "${dir}")
  endforeach()
  list(JOIN implicit_dirs "|" implicit_dirs)
  set(dirs "$<FILTER:$<TARGET_PROPERTY:${target},${prefix}INCLUDE_DIRECTORIES>,EXCLUDE,^(${implicit_dirs})$>")
  set(defs "$<TARGET_PROPERTY:${target},${prefix}COMPILE_DEFINITIONS>")
  file(GENERATE OUTPUT ${file} CONTENT
    "$<$<BOOL:${dirs}>:-I$<JOIN:${dirs},\n-I>\n>$<$<BOOL:${defs}>:-D$<JOIN:${defs},\n-D>\n>")
endfunction()

# The include check of a library, the target <name>_includes (see CheckIncludes.cmake): no file of
# the library includes a path that climbs out of its folder with "..", and every header of the
# library preprocesses with what a user of the library sees, so an include that points up a layer
# is refused in a header that none of the library's sources includes too. Preprocessing (at most
# about a second of CPU time a library, nothing compiled) runs again only when a file of the
# library changes: a header it includes from another library is that library's to check.
function(zumi_check_includes name)
  cmake_parse_arguments(ARG "" "" "HEADERS;SOURCES" ${ARGN})
  set(check ${PROJECT_BINARY_DIR}/include-checks/${name})
  set(unit "// Every header of ${name}, as a user of the library includes it.\n")
  foreach(header ${ARG_HEADERS})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${header})
    string(APPEND unit "#include \"${path}\"\n")
  endforeach()
  list(JOIN ARG_HEADERS "\n" header_lines)
  list(JOIN ARG_SOURCES "\n" source_lines)
  file(CONFIGURE OUTPUT ${check}.cpp CONTENT "${unit}" @ONLY)
  file(CONFIGURE OUTPUT ${check}.files CONTENT "${header_lines}\n${source_lines}\n" @ONLY)
  zumi_include_flags(${name} ${check}.flags USERS)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckIncludes.cmake)
  add_custom_command(OUTPUT ${check}.checked
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=${name} -DCOMPILER=${CMAKE_CXX_COMPILER} -DFILES=${check}.files
      -DUNIT=${check}.cpp -DFLAGS=${check}.flags -DSTAMP=${check}.checked -P ${script}
    DEPENDS ${ARG_HEADERS} ${ARG_SOURCES} ${check}.cpp ${check}.files ${check}.flags ${script}
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  add_custom_target(${name}_includes ALL DEPENDS ${check}.checked)
endfunction()

function(zumi_library name)
  cmake_parse_arguments(ARG "REGISTERS_CLASSES" "EXPORT_NAME" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(NOT ARG_EXPORT_NAME)
    set(ARG_EXPORT_NAME ${name})
  endif()
  set(sources)
  set(headers)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()

  zumi_include_root(${name} include_root ${ARG_DIRS})

  set(archive)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    target_compile_features(${name} INTERFACE cxx_std_20)
    target_include_directories(${name} INTERFACE
      $<BUILD_INTERFACE:${include_root}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set(exported ${name})
  else()
    set(archive ${name})
    if(ARG_REGISTERS_CLASSES)
      set(archive ${name}_archive)
    endif()
    add_library(${archive} STATIC ${sources})
    zumi_warnings(${archive})
    zumi_unity_build(${archive})
    target_include_directories(${archive} PUBLIC
      $<BUILD_INTERFACE:${include_root}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${archive} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    # The headers are C++20: so is every program that includes them.
    target_compile_features(${archive} PUBLIC cxx_std_20)
    set_target_properties(${archive} PROPERTIES OUTPUT_NAME ${name})
    set(exported ${archive})
    if(ARG_REGISTERS_CLASSES)
      set_target_properties(${archive} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME}_archive)
      add_library(${name} INTERFACE)
      # An exported $<LINK_LIBRARY:...> keeps the target name it was given, so the installed
      # package names the archive by its exported name.
      target_link_libraries(${name} INTERFACE
        "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive}>>"
        "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,Zumi::${ARG_EXPORT_NAME}_archive>>")
      list(APPEND exported ${name})
    endif()
  endif()

  set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME})
  add_library(Zumi::${ARG_EXPORT_NAME} ALIAS ${name})
  if(ZUMI_CHECK_INCLUDES)
    zumi_check_includes(${name} HEADERS ${headers} SOURCES ${sources})
    if(archive)
      add_dependencies(${archive} ${name}_includes)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUMI_EXPORTED_TARGETS ${exported})
endfunction()

# The implementation target of a library made by zumi_library (the archive of one that registers
# classes), for settings that only its own sources need.
function(zumi_library_target name out)
  if(TARGET ${name}_archive)
    set(${out} ${name}_archive PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# A GoogleTest executable made of every source file in the calling folder (tests/<name>/). It links
# only the libraries it tests (LIBS), so a header of a layer above them does not build.
function(zumi_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  zumi_warnings(test_${name})
  zumi_unity_build(test_${name})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} zumi_testsupport GTest::gmock_main)
  # One test process per program: a sanitized program takes about a second to start, which would
  # dwarf most single cases. The fixtures reset every shared instance between cases.
  add_test(NAME ${name} COMMAND test_${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZUMI_TESTING=1")
endfunction()
