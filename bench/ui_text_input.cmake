# Typing one character into a text area holding 10 000 lines, from key event to painted
# frame (aim: under 2 ms).
if(TARGET tembro_ui_testing)
  tembro_add_bench(NAME ui_text_input_bench
    LIBS tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_text_input.cpp)
endif()
