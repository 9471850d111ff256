# Deriving the kit's theme colours, which every theme change and every theme-picker frame
# (one derivation per preset) does.
if(TARGET kelvane)
  tembro_add_bench(NAME kit_theme_bench
    LIBS kelvane benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kit_theme.cpp)
endif()
