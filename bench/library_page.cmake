# The library page over a large library: the album grid's first frame once the page
# opens, one wheel notch of the grid with covers loading behind, and the memory the page
# takes once the whole grid was scrolled through.
if(TARGET tembro_app AND TARGET tembro_ui_testing AND TARGET tembro_library)
  tembro_add_bench(NAME library_page_bench
    LIBS tembro_app tembro_ui_testing tembro_library benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/library_page.cpp)
endif()
