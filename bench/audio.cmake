# Playback throughput beside the ffmpeg tool, and the cost of the output callback.
tembro_add_bench(NAME audio_bench
  LIBS tembro_audio benchmark::benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
