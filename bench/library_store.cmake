# The library store: song upserts through the writer thread, category and search reads
# through the reader thread, each beside bare SQLite calls.
if(TARGET tembro_library)
  find_package(SQLite3 REQUIRED)
  tembro_add_bench(NAME library_store_bench
    LIBS tembro_library SQLite::SQLite3 benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_store.cpp
    # The test run's quick pass: 100 000 songs take minutes to store under the sanitizers.
    QUICK_ARGS --songs=2000)
endif()
