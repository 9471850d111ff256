# Key dispatch and the command palette: one keystroke through the interceptor and the
# dispatch, and one search keystroke in the palette to its painted frame at 100 000 songs.
if(TARGET tembro_app AND TARGET tembro_ui_testing)
  tembro_add_bench(NAME palette_bench
    LIBS tembro_app tembro_ui_testing benchmark::benchmark
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/palette.cpp
    # The test run's quick pass: the key dispatch only; the search sets up 100 000 songs,
    # which takes minutes under the sanitizers.
    QUICK_ARGS --benchmark_filter=BM_InterceptorDispatch)
endif()
