# Warnings for the project's own code; third-party headers are included as system headers.
function(zumi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # GCC 12 reports false -Wrestrict positives inside std::string at -O2 and above.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A static library made of every source file below the given folders; none while they hold none.
function(zumi_library name)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  zumi_warnings(${name})
endfunction()

# A GoogleTest executable made of every source file in the calling folder (tests/<name>/).
function(zumi_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  zumi_warnings(test_${name})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} zumi_testsupport GTest::gmock_main)
  # One test process per program: a sanitized program takes about a second to start, which would
  # dwarf most single cases. The fixtures reset every shared instance between cases.
  add_test(NAME ${name} COMMAND test_${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZUMI_TESTING=1")
endfunction()
