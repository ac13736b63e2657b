# A whole segment-producer run over a file: bench/compare/remux.sh.
add_executable(bench_remux ${CMAKE_CURRENT_LIST_DIR}/RemuxBench.cpp)
target_link_libraries(bench_remux PRIVATE brisen_video brisen_demuxer)
