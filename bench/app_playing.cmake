# The built program while a song plays, under an X server of its own: the CPU of the whole
# program and of the X server, with a title that fits and one that scrolls, and paused.
# --baseline=PATH measures another build beside it, interleaved.
if(TARGET tembro_app_test_support)
  tembro_add_bench(NAME app_playing_bench
    LIBS tembro_app_test_support
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_playing.cpp)
  add_dependencies(app_playing_bench tembrox)
  target_compile_definitions(app_playing_bench PRIVATE TEMBRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TEMBROX_PATH="$<TARGET_FILE:tembrox>")
endif()
