# bench_software_play: plays a file through the engine's software playback host into null
# outputs for a fixed span (used by compare/software-play.sh).
if(TARGET brisen_native)
    add_executable(bench_software_play ${CMAKE_CURRENT_LIST_DIR}/software_play.cpp)
    target_link_libraries(bench_software_play PRIVATE brisen_native plat_media Qt6::Gui)
endif()
