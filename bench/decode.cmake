# Decodes and converts a file's video through the engine's software decoder into pooled frames,
# compared with the ffmpeg command by compare/decode.sh.
if(TARGET brisen_decoder)
    add_executable(decode_bench ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp)
    target_link_libraries(decode_bench PRIVATE brisen_decoder)
    target_link_options(decode_bench PRIVATE -Wl,--as-needed)
endif()
