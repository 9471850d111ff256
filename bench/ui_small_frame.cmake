# A frame that changes a 14 px box of a 1600 x 1000 kept frame, drawn and read back
# headless, with an animation's pause between frames.
if(TARGET tembro_ui)
  tembro_add_bench(NAME ui_small_frame_bench
    LIBS tembro_ui
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_small_frame.cpp
    QUICK_ARGS --frames=101 --gap-ms=0)
endif()
