# The now-playing views: the queue panel scrolling through a long queue, and the timeline
# box following the song from line to line.
if(TARGET tembro_app AND TARGET tembro_ui_testing AND TARGET tembro_audio_test_support
   AND TARGET tembro_app_test_support)
  tembro_add_bench(NAME now_playing_bench
    LIBS tembro_app tembro_ui_testing tembro_audio_test_support tembro_app_test_support
      benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/now_playing.cpp)
endif()
