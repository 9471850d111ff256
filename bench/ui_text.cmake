# Shaping lines of mixed Latin and Vietnamese text, first from scratch, then from the cache.
if(TARGET tembro_ui)
  tembro_add_bench(NAME ui_text_bench
    LIBS tembro_ui benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_text.cpp)
endif()
