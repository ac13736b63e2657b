# Opens and probes media files through the engine's demuxer and source probe, compared with
# ffprobe by compare/probe.sh. Linked as needed, so the process loads only what the probe uses.
if(TARGET brisen_demuxer)
    add_executable(probe_bench ${CMAKE_CURRENT_LIST_DIR}/probe_bench.cpp)
    target_link_libraries(probe_bench PRIVATE brisen_demuxer)
    target_link_options(probe_bench PRIVATE -Wl,--as-needed)
endif()
