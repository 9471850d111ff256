# Virtual lists: a scroll step of a uniform and of a measured list of 10 000 and
# 1 000 000 rows, and appending to a measured list of 10 000 rows.
if(TARGET tembro_ui_testing)
  tembro_add_bench(NAME ui_list_bench
    LIBS tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_list.cpp)
endif()
