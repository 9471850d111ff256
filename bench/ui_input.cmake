# A pointer move over 5 000 hitboxes, hit-tested and dispatched, and a keystroke through
# a focus path 20 deep with 500 bindings.
if(TARGET tembro_ui_testing)
  tembro_add_bench(NAME ui_input_bench
    LIBS tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_input.cpp)
endif()
