# Channel changes between two loopback live HLS channels through the player engine, compared
# with mpv by compare/zap.sh.
if(TARGET vezl_app_player AND TARGET vezl_test_support AND NOT VEZL_FUZZ)
    add_executable(zap_bench ${CMAKE_CURRENT_LIST_DIR}/zap_bench.cpp)
    target_link_libraries(zap_bench PRIVATE vezl_app_player plat_media vezl_test_support Qt6::Gui Qt6::Multimedia)
endif()
