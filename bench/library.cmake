# The scanner: cold indexing of generated songs beside a bare TagLib loop, reconcile of
# an unchanged library beside a bare walk, and the cover cache beside one full decode.
# `make bench` indexes 1 000 files (the quick pass of `make test` 100); pass --files=5000 for
# the figure the aim is stated for.
if(TARGET tembro_library)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_TAGLIB REQUIRED IMPORTED_TARGET taglib)
  tembro_add_bench(NAME library_scan_bench
    LIBS tembro_library PkgConfig::BENCH_TAGLIB benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_scan.cpp
    ARGS --files=1000 --reconcile-files=20000
    QUICK_ARGS --files=100 --reconcile-files=1000)
  tembro_add_bench(NAME library_covers_bench
    LIBS tembro_library benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_covers.cpp)
endif()
