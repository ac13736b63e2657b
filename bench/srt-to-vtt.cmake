# Subtitle conversion against ffmpeg: bench/compare/srt-to-vtt.sh runs it.
add_executable(bench_srt_to_vtt ${CMAKE_CURRENT_LIST_DIR}/SrtToVttBench.cpp)
target_link_libraries(bench_srt_to_vtt PRIVATE vezl_app_subs Qt6::Core)
