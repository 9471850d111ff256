# The player bar while a song plays: the CPU its window costs per second of playback.
if(TARGET tembro_app AND TARGET tembro_ui_testing AND TARGET tembro_audio_test_support)
  tembro_add_bench(NAME app_player_bar_bench
    LIBS tembro_app tembro_ui_testing tembro_audio_test_support benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_player_bar.cpp
    ARGS --benchmark_counters_tabular=true)
endif()
