# bench_window_play: the real program's window playing pasted links (used by
# compare/window-play.sh and compare/many-plays.sh).
if(TARGET vezl_app_shell AND TARGET vezl_qml_modules)
    add_executable(bench_window_play ${CMAKE_CURRENT_LIST_DIR}/window_play.cpp)
    target_link_libraries(bench_window_play PRIVATE vezl_app_shell vezl_qml_modules Qt6::Multimedia)
endif()
