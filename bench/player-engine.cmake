# bench_player_engine: the engine side of the player comparisons (start-remote, seek-latency,
# audio-switch): the facade's native path into GStreamer headless, timed in process.
if(TARGET brisen_engine)
    add_executable(bench_player_engine ${CMAKE_CURRENT_LIST_DIR}/player_engine_bench.cpp)
    target_link_libraries(bench_player_engine PRIVATE brisen_engine plat_media Qt6::Gui PkgConfig::GST)
endif()
