# Loopback read through the engine's HTTP reader, compared with the curl command by
# compare/http-reader.sh.
if(TARGET vezl_test_support AND TARGET brisen_http)
    add_executable(http_reader_bench ${CMAKE_CURRENT_LIST_DIR}/http_reader_bench.cpp)
    target_link_libraries(http_reader_bench PRIVATE brisen_http vezl_test_support)
endif()
