# One home feed load against a loopback catalogue, compared with curl --parallel by
# compare/home-feed.sh.
if(TARGET vezl_screens_home AND TARGET vezl_test_support)
    add_executable(home_feed_bench ${CMAKE_CURRENT_LIST_DIR}/home_feed_bench.cpp)
    target_link_libraries(home_feed_bench PRIVATE vezl_screens_home vezl_test_support)
endif()
