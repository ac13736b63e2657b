# Remux of a whole file into fragmented-MP4 segments with our muxer: bench/compare/segment-mux.sh.
add_executable(bench_segment_mux ${CMAKE_CURRENT_LIST_DIR}/SegmentMuxBench.cpp)
target_link_libraries(bench_segment_mux PRIVATE brisen_video brisen_demuxer)
