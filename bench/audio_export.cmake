# Export of a generated song beside the ffmpeg and flac tools doing the same conversion
# with the same encoder and settings.
tembro_add_bench(NAME audio_export_bench
  LIBS tembro_audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_export.cpp
  ARGS --minutes=10
  QUICK_ARGS --seconds=10)
