# bench_system_player: plays one HLS URL through the native player host into a recording video sink
# (used by compare/system-player.sh).
add_executable(bench_system_player ${CMAKE_CURRENT_LIST_DIR}/system-player/main.cpp)
target_link_libraries(bench_system_player PRIVATE brisen_native plat_media Qt6::Gui)
