# The search section's latency from the last keystroke to results on screen, against a
# loopback catalogue; compared with the catalogue's own answer plus the pause by
# compare/search-latency.sh.
if(TARGET vezl_screens_browse AND TARGET vezl_test_support)
    add_executable(search_latency_bench ${CMAKE_CURRENT_LIST_DIR}/search_latency_bench.cpp)
    target_link_libraries(search_latency_bench PRIVATE vezl_app_shell vezl_qml_modules vezl_test_support Qt6::Test)
endif()
