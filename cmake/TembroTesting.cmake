# tembro_add_tests(LABEL <label> LIBS <targets...> SOURCES <files...> [TSAN]
#                  [EXTRA_LABELS <labels...>])
# Builds one test program per source file, so that a module's tests build and run
# on their own, and registers every GoogleTest case with CTest under LABEL (and
# EXTRA_LABELS, which pick out kinds of test across folders, such as "gl").
# With TSAN the tests are also built in the ThreadSanitizer tree (TEMBRO_TSAN), which
# registers only those, under the label "tsan".
include(GoogleTest)

function(tembro_add_tests)
  cmake_parse_arguments(ARG "TSAN" "LABEL" "LIBS;SOURCES;EXTRA_LABELS" ${ARGN})
  if(NOT TEMBRO_TESTS)
    return()
  endif()
  if(TEMBRO_TSAN AND NOT ARG_TSAN)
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
  foreach(src ${ARG_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(area ${src} DIRECTORY)
    get_filename_component(area ${area} NAME)
    set(target ${ARG_LABEL}_${area}_${name})
    string(REPLACE "_tests_" "_" target ${target})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 300)
    if(NOT labels STREQUAL label)
      tembro_set_discovered_labels(${target} "${labels}")
    endif()
  endforeach()
endfunction()

# tembro_set_discovered_labels(<target> <labels>)
# gtest_discover_tests flattens its PROPERTIES into one list, so a test can get only one
# label through it. This sets the whole list on the cases of <target> once they have
# been discovered: ctest includes the files in the order they were added.
function(tembro_set_discovered_labels target labels)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# tembro_add_bench(NAME <name> LIBS <targets...> SOURCES <files...> [ARGS <args...>])
# A benchmark program; scripts/run-benches runs every one listed in benches.txt of the
# build tree, with ARGS.
function(tembro_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;SOURCES;ARGS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  add_dependencies(tembro_benches ${ARG_NAME})
  string(REPLACE ";" " " args "${ARG_ARGS}")
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_LINES "$<TARGET_FILE:${ARG_NAME}> ${args}")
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
