# Flex layout of a window-sized tree of 10 000 elements.
if(TARGET tembro_ui)
  tembro_add_bench(NAME ui_layout_bench
    LIBS tembro_ui benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_layout.cpp)
endif()
