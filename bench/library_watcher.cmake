# The watcher's batch planning at scale: a 5 000-song folder deleted from a 100 000-song
# library, applied as one batch. Aim: under 200 ms.
if(TARGET tembro_library)
  tembro_add_bench(NAME library_watcher_bench
    LIBS tembro_library benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_watcher.cpp
    # The test run's quick pass: storing 100 000 songs takes most of its time there.
    QUICK_ARGS --songs=10000)
endif()
