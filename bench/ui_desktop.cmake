# The desktop loop waking from idle when a worker thread sends on a channel (the aim is
# under 50 ms). It needs an X server, so it runs under a private Xvfb; where Xvfb is not
# installed it says so and the other benchmarks go on. A crash of the benchmark fails the run
# (no list item here may hold a semicolon: the lines are a CMake list).
if(TARGET tembro_ui)
  add_executable(ui_desktop_bench ${CMAKE_CURRENT_SOURCE_DIR}/ui_desktop.cpp)
  target_link_libraries(ui_desktop_bench PRIVATE tembro_ui benchmark::benchmark)
  tembro_test_code(ui_desktop_bench)
  # Under the sanitizers, the leaks of the X, Mesa and D-Bus libraries are not ours, as for
  # the desktop tests.
  if(TEMBRO_SANITIZE)
    target_sources(ui_desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/ui/tests/desktop/lsan_suppressions.cpp)
  endif()
  add_dependencies(tembro_benches ui_desktop_bench)
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_LINES
    "SDL_VIDEODRIVER=x11 ${PROJECT_SOURCE_DIR}/scripts/xvfb-run-tests run --if-installed -- $<TARGET_FILE:ui_desktop_bench> --benchmark_counters_tabular=true")
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_QUICK_LINES
    "SDL_VIDEODRIVER=x11 ${PROJECT_SOURCE_DIR}/scripts/xvfb-run-tests run --if-installed -- $<TARGET_FILE:ui_desktop_bench> --benchmark_counters_tabular=true ${TEMBRO_BENCH_ONCE}")
  set_property(GLOBAL APPEND PROPERTY TEMBRO_BENCH_QUICK_NAMES ui_desktop_bench)
endif()
