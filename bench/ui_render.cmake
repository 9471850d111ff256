# A 1280 x 800 frame of 2 000 boxes and 5 000 glyphs rendered headless, with new glyphs
# and with glyphs already in the atlas.
if(TARGET tembro_ui)
  tembro_add_bench(NAME ui_render_bench
    LIBS tembro_ui benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_render.cpp
    ARGS --benchmark_counters_tabular=true)
endif()
