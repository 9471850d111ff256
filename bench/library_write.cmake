# Tag writing and the folder watcher: saving an edit of a 10 MB FLAC and a 10 MB MP3
# (copy, write, verify, replace) beside copying the file and syncing it, and a burst of
# 1 000 new files under a watched root reaching the library with no debounce wait.
if(TARGET tembro_library)
  tembro_add_bench(NAME library_write_bench
    LIBS tembro_library benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_write.cpp)
endif()
