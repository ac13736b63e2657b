# M3U channel-list parsing and curation against a single awk pass: bench/compare/m3u.sh runs it.
add_executable(bench_m3u ${CMAKE_CURRENT_LIST_DIR}/M3uBench.cpp)
target_link_libraries(bench_m3u PRIVATE vezl_app_livetv Qt6::Core)
