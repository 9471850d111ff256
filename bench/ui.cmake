# The UI runtime: receiving from a worker thread in a foreground task, and an idle loop.
if(TARGET tembro_ui)
  tembro_add_bench(NAME ui_runtime_bench
    LIBS tembro_ui benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_runtime_bench.cpp
    ARGS --benchmark_counters_tabular=true)
endif()
