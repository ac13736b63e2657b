# bench_load_to_play: loads one file through the engine facade and reports the time from load()
# to the first video frame on the surface (used by compare/load-to-play.sh).
if(TARGET brisen_engine)
    add_executable(bench_load_to_play ${CMAKE_CURRENT_LIST_DIR}/load_to_play.cpp)
    target_link_libraries(bench_load_to_play PRIVATE brisen_engine plat_media Qt6::Gui)
endif()
