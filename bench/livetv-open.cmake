# Opening the live-TV section over a channel list already downloaded, compared with parsing the
# same list by compare/livetv-open.sh.
if(TARGET vezl_screens_livetv AND TARGET vezl_test_support AND NOT VEZL_FUZZ)
    add_executable(livetv_open_bench ${CMAKE_CURRENT_LIST_DIR}/livetv_open_bench.cpp)
    target_link_libraries(livetv_open_bench PRIVATE vezl_screens_livetv vezl_app_shell vezl_qml_modules vezl_test_support)
endif()
