# The song list of a large playlist: the first frame once its rows arrived, and one
# frame of scrolling, from 1 000 to 250 000 songs.
if(TARGET tembro_app AND TARGET tembro_ui_testing)
  tembro_add_bench(NAME song_list_bench
    LIBS tembro_app tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/song_list.cpp
    # The test run's quick pass: the smallest playlist only, 250 000 songs take minutes to set up.
    QUICK_ARGS "--benchmark_filter='/1000(/|$)'")
endif()
