# Cached views: a frame of a 5 000-element tree of islands where one island notifies,
# cached and uncached side by side.
if(TARGET tembro_ui_testing)
  tembro_add_bench(NAME ui_cached_bench
    LIBS tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_cached.cpp)
endif()
