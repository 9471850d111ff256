# tembro_add_tests(LABEL <label> LIBS <targets...> SOURCES <files...> [TSAN])
# Builds one test program per source file, so that a module's tests build and run
# on their own, and registers every GoogleTest case with CTest under LABEL.
# With TSAN the tests also join the "tsan" label; a ThreadSanitizer build
# (TEMBRO_TSAN) registers only those.
include(GoogleTest)

function(tembro_add_tests)
  cmake_parse_arguments(ARG "TSAN" "LABEL" "LIBS;SOURCES" ${ARGN})
  if(NOT TEMBRO_TESTS)
    return()
  endif()
  if(TEMBRO_TSAN AND NOT ARG_TSAN)
    return()
  endif()
  set(labels ${ARG_LABEL})
  if(ARG_TSAN)
    list(APPEND labels tsan)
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
      PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endforeach()
endfunction()
