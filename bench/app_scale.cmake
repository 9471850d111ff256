# The built program at real scale under an X server of its own: start, memory, scrolling,
# idle and quit figures with a library of 100 000 generated songs.
if(TARGET tembro_app_test_support AND TARGET tembro_library)
  find_package(PkgConfig REQUIRED)
  # The first painted frame is seen from outside, in the window's pixels on the server.
  pkg_check_modules(TEMBRO_BENCH_X11 REQUIRED IMPORTED_TARGET x11)
  tembro_add_bench(NAME app_scale_bench
    LIBS tembro_app_test_support tembro_library PkgConfig::TEMBRO_BENCH_X11
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_scale.cpp)
  add_dependencies(app_scale_bench tembrox)
  target_compile_definitions(app_scale_bench PRIVATE TEMBRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
