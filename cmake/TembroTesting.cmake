# tembro_add_tests(LABEL <label> LIBS <targets...> SOURCES <files...> [TSAN]
#                  [EXTRA_LABELS <labels...>])
# Builds the test sources of an area into one test program, so that a build links a dozen
# programs rather than one per folder or file (each links the whole of the code under
# test, which took most of a warm build's time), and registers every GoogleTest case with
# CTest under LABEL (and EXTRA_LABELS, which pick out kinds of test across folders, such
# as "gl"): each case is still a test of its own. The program is <label>_tests, with
# _<extra labels> before _tests where given; calls with the same name add to one program,
# and tembro_test_program() names it for a source file. With TSAN the tests are also
# built in the ThreadSanitizer tree (TEMBRO_TSAN), which registers only those, under the
# label "tsan".
include(GoogleTest)

# What the test programs run with, besides what a test sets itself: TEMBRO_TEST_CACHE,
# where test input that a tool makes is kept between the cases' processes
# (base/testing/tool_cache.hpp); LP_NUM_THREADS=0, so that Mesa's software rasteriser
# draws on the calling thread: with several tests running at a time, the worker threads
# it starts per core cost each test's process more than they gain on its small pictures.
# The ThreadSanitizer tree runs a subset of the same tests and wants the same files, so
# scripts/run-tests points it at the sanitizer tree's folder (the cache takes a lock per
# file, so the two trees' tests can make them side by side).
set(TEMBRO_TEST_CACHE_DIR "${CMAKE_BINARY_DIR}/test-cache" CACHE PATH
  "Where the tests keep the files that a tool made for them")
set(TEMBRO_TEST_ENVIRONMENT TEMBRO_TEST_CACHE=${TEMBRO_TEST_CACHE_DIR} LP_NUM_THREADS=0)

# tembro_test_code(<target>)
# Marks a target as the tests' own code (test programs, their support libraries, the
# benchmarks' harnesses). In the sanitizer tree it is built with AddressSanitizer alone:
# the undefined-behaviour checks are for the code under test, whose libraries and programs
# keep them, and on the test sources they took about a third of those files' compile time.
# A test's memory errors are still caught; the program links both runtimes as before.
function(tembro_test_code target)
  if(TEMBRO_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Each test program lists its cases for CTest right after it is linked, beside the rest of
# the build; listed before the tests, a fresh tree's hundred programs started one after
# another while the other core waited.
set(TEMBRO_TEST_DISCOVERY POST_BUILD)

if(TEMBRO_TESTS AND NOT TARGET tembro_tests)
  # Every test program and what its tests run; the ThreadSanitizer tree builds only this.
  add_custom_target(tembro_tests)
endif()

function(tembro_add_tests)
  cmake_parse_arguments(ARG "TSAN" "LABEL" "LIBS;SOURCES;EXTRA_LABELS" ${ARGN})
  if(NOT TEMBRO_TESTS)
    return()
  endif()
  if((TEMBRO_TSAN AND NOT ARG_TSAN) OR NOT ARG_SOURCES)
    return()
  endif()
  # In the ThreadSanitizer build only the race tests exist, labelled "tsan"; elsewhere a
  # test carries its folder's label.
  set(label ${ARG_LABEL})
  set(labels ${ARG_LABEL} ${ARG_EXTRA_LABELS})
  if(TEMBRO_TSAN)
    set(label tsan)
    set(labels tsan)
  endif()
  set(target ${ARG_LABEL})
  foreach(extra ${ARG_EXTRA_LABELS})
    string(APPEND target _${extra})
  endforeach()
  string(APPEND target _tests)
  if(TARGET ${target})
    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  else()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${target} PROPERTIES TEMBRO_UNITY_BY_FOLDER ON)
    tembro_test_code(${target})
    add_dependencies(tembro_tests ${target})
    # Every case goes through scripts/test-case, which lets `make test` answer it from a
    # shared run of its program (tembro_set_discovered_labels adds those runs).
    set(results ${CMAKE_CURRENT_BINARY_DIR}/test-batches/${target})
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "bash;${PROJECT_SOURCE_DIR}/scripts/test-case;${results}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE ${TEMBRO_TEST_DISCOVERY}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 300)
    tembro_set_discovered_labels(${target} "${labels}" ENVIRONMENT ${TEMBRO_TEST_ENVIRONMENT}
      BATCHES ${results})
  endif()
  foreach(src ${ARG_SOURCES})
    get_filename_component(src ${src} ABSOLUTE)
    set_property(GLOBAL PROPERTY TEMBRO_TEST_PROGRAM_${src} ${target})
    tembro_add_test_alias(${ARG_LABEL} ${src} ${target})
  endforeach()
endfunction()

# tembro_add_test_alias(<label> <source> <program>)
# `ninja <label>_<folder>_<file>` (the name a test file's own program had) builds the
# program that holds the file.
function(tembro_add_test_alias label src program)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(area ${src} DIRECTORY)
  get_filename_component(area ${area} NAME)
  set(alias ${label}_${area}_${name})
  string(REPLACE "_tests_" "_" alias ${alias})
  if(NOT TARGET ${alias})
    add_custom_target(${alias})
    add_dependencies(${alias} ${program})
  endif()
endfunction()

# tembro_test_program(<out-var> <source>)
# The test program that <source> was built into by tembro_add_tests, or "" when none was
# (not in this tree), for settings that only some tests need.
function(tembro_test_program out src)
  get_filename_component(src ${src} ABSOLUTE)
  get_property(target GLOBAL PROPERTY TEMBRO_TEST_PROGRAM_${src})
  set(${out} "${target}" PARENT_SCOPE)
endfunction()

# tembro_set_discovered_labels(<target> <labels> [ENVIRONMENT <VAR=value>...]
#                              [BATCHES <results>])
# gtest_discover_tests flattens its PROPERTIES into one list, so a test can get only one
# label (or variable) through it. This sets the whole list on the cases of <target> once
# they have been discovered: ctest includes the files in the order they were added. The
# variables are set on top of the ENVIRONMENT the cases already have.
# With BATCHES, it also adds the shared runs of the program (scripts/test-batch), one per
# TEMBRO_TEST_BATCH_CASES cases, named <target>_shared_<n>; every case waits for them, and
# scripts/test-case answers a case from the list <results>.<n>.done that they leave.
# Results hold only for the ctest run that made them, so reading the tests clears them.
set(TEMBRO_TEST_BATCH_CASES 25 CACHE STRING "Test cases per shared run of a test program")
function(tembro_set_discovered_labels target labels)
  cmake_parse_arguments(ARG "" "BATCHES" "ENVIRONMENT" ${ARGN})
  set(changes)
  foreach(pair ${ARG_ENVIRONMENT})
    string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1=set:\\2" change "${pair}")
    list(APPEND changes "${change}")
  endforeach()
  set(environment "")
  if(changes)
    set(environment " ENVIRONMENT_MODIFICATION \"${changes}\"")
  endif()
  # Written through file(GENERATE), for the program's path in the shared runs.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}.in
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\"${environment})\n"
    "endif()\n")
  if(ARG_BATCHES)
    file(APPEND ${script}.in
      "file(GLOB stale \"${ARG_BATCHES}.*\")\n"
      "if(stale)\n"
      "  file(REMOVE \${stale})\n"
      "endif()\n"
      "if(${target}_TESTS)\n"
      "  list(LENGTH ${target}_TESTS cases)\n"
      "  math(EXPR shards \"(\${cases} + ${TEMBRO_TEST_BATCH_CASES} - 1) / ${TEMBRO_TEST_BATCH_CASES}\")\n"
      "  math(EXPR last \"\${shards} - 1\")\n"
      "  foreach(shard RANGE \${last})\n"
      "    add_test(${target}_shared_\${shard} bash ${PROJECT_SOURCE_DIR}/scripts/test-batch\n"
      "      ${ARG_BATCHES} \${shard} \${shards} $<TARGET_FILE:${target}>)\n"
      "    set_tests_properties(${target}_shared_\${shard} PROPERTIES FIXTURES_SETUP ${target}_shared\n"
      "      LABELS \"${labels}\" TIMEOUT 1200 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}${environment})\n"
      "  endforeach()\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED ${target}_shared)\n"
      "endif()\n")
  endif()
  file(GENERATE OUTPUT ${script} INPUT ${script}.in)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# tembro_add_bench(NAME <name> LIBS <targets...> SOURCES <files...> [ARGS <args...>]
#                  [QUICK_ARGS <args...>])
# A benchmark program; scripts/run-benches runs every one listed in benches.txt of the
# build tree, with ARGS. In a tree that also builds the tests, each is a CTest test too
# (label bench, bench/CMakeLists.txt) that runs it once, with QUICK_ARGS where the full
# figures would take too long there, else with ARGS and one iteration of each benchmark.
function(tembro_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;SOURCES;ARGS;QUICK_ARGS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  tembro_test_code(${ARG_NAME})
  add_dependencies(tembro_benches ${ARG_NAME})
  string(REPLACE ";" " " args "${ARG_ARGS}")
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_LINES "$<TARGET_FILE:${ARG_NAME}> ${args}")
  if(DEFINED ARG_QUICK_ARGS)
    string(REPLACE ";" " " args "${ARG_QUICK_ARGS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_QUICK_LINES
    "$<TARGET_FILE:${ARG_NAME}> ${args} ${TEMBRO_BENCH_ONCE}")
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_QUICK_NAMES ${ARG_NAME})
endfunction()

# tembro_glob_sources(<out-var> <folder> [EXCLUDE <regex>])
# Every .cpp below <folder>: modules of one target grow side by side without editing
# its CMakeLists.
function(tembro_glob_sources out dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
