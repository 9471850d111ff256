# The kit's virtual list and grid: one scroll step of a list of song-like rows and of a
# grid of cells, at two sizes each, to show the cost does not grow with the count.
if(TARGET kelvane AND TARGET tembro_ui_testing)
  tembro_add_bench(NAME kit_list_bench
    LIBS kelvane tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kit_list.cpp)
endif()
