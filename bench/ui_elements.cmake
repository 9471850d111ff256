# A whole window frame of 10 000 elements: render, layout, prepaint and paint.
if(TARGET tembro_ui_testing)
  tembro_add_bench(NAME ui_elements_bench
    LIBS tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_elements.cpp)
endif()
