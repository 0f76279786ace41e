# Build conventions shared by every target of the project.

set(QEL_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# GCC 12 and 13 report std::string copies at -O2 as overlapping memcpy
# (-Wrestrict) where none can happen; the warning is noise there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  list(APPEND QEL_WARNINGS -Wno-restrict)
endif()
if(WERROR)
  list(APPEND QEL_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${QEL_WARNINGS}>")

if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# With FUZZ=ON every target is built with coverage counters, so the fuzz
# targets see the libraries they drive; only fuzz_* binaries link libFuzzer.
if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang, e.g. -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# Programs land in one folder so scripts and tests find them by name.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(QEL_BIN_DIR ${PROJECT_BINARY_DIR}/bin)

# qel_library(NAME SOURCES ... [LIBS ...])
# A static library. Its parent folder is the include root, so headers are
# included with the library folder: #include "support/dlist.h".
function(qel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# qel_program(NAME SOURCES ... [LIBS ...])
# A program: a thin main over its libraries.
# Every program is listed in the global property QEL_PROGRAMS.
function(qel_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QEL_PROGRAMS ${name})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

# qel_test(NAME SOURCES ... [LIBS ...])
# A GoogleTest executable whose tests ctest discovers. Tests run with the
# source tree's test data reachable through QEL_SOURCE_DIR and the
# programs through QEL_BIN_DIR.
function(qel_test name)
  if(NOT BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} test_fixtures GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QEL_BIN_DIR="${QEL_BIN_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};QEL_BIN_DIR=${QEL_BIN_DIR}")
endfunction()

# qel_fuzzer(NAME SOURCE file [LIBS ...] CORPUS dir)
# With FUZZ=ON (clang): a libFuzzer binary. Always: a replay program that
# runs the target over every file of its committed seed corpus, under ctest.
function(qel_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(FUZZ)
    add_executable(fuzz_${name} ${A_SOURCE})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS} test_fixtures)
  endif()
  if(BUILD_TESTS)
    add_executable(replay_${name} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${A_LIBS} test_fixtures)
    set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_replay.${name} COMMAND replay_${name} ${A_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

# qel_benchmark(NAME SOURCES ... [LIBS ...])
function(qel_benchmark name)
  if(NOT BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} test_fixtures benchmark::benchmark)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# Pick up every sub-folder of the current folder that has a CMakeLists.txt.
macro(qel_add_subfolders)
  file(GLOB _qel_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qel_children)
  foreach(_child IN LISTS _qel_children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
