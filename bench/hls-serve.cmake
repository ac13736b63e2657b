# A cached session served by the loopback HLS server, for compare/hls-serve.sh.
if(TARGET brisen_network)
    add_executable(hls_serve_bench ${CMAKE_CURRENT_LIST_DIR}/hls_serve_bench.cpp)
    target_link_libraries(hls_serve_bench PRIVATE brisen_network)
endif()
