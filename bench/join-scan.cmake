# What finding the joins of recordings in a transport stream adds to its start, from a file and
# over a loopback server (join_scan_bench FILE...).
if(TARGET brisen_demuxer AND TARGET vezl_test_support)
    add_executable(join_scan_bench ${CMAKE_CURRENT_LIST_DIR}/join_scan_bench.cpp)
    target_link_libraries(join_scan_bench PRIVATE brisen_demuxer vezl_test_support)
endif()
