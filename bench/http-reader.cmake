# Loopback read through the engine's HTTP reader, compared with the curl command by
# compare/http-reader.sh. Linked as needed, so the process loads only what the reader uses.
if(TARGET brisen_http)
    add_executable(http_reader_bench ${CMAKE_CURRENT_LIST_DIR}/http_reader_bench.cpp)
    target_link_libraries(http_reader_bench PRIVATE brisen_http)
    target_link_options(http_reader_bench PRIVATE -Wl,--as-needed)
endif()
