# Takes stills at spread-out times of one file through one frame extractor, compared with one
# ffmpeg process per still by compare/thumbnails.sh.
if(TARGET brisen_frameextractor)
    add_executable(thumbnails_bench ${CMAKE_CURRENT_LIST_DIR}/thumbnails_bench.cpp)
    target_link_libraries(thumbnails_bench PRIVATE brisen_frameextractor Qt6::Gui)
    target_link_options(thumbnails_bench PRIVATE -Wl,--as-needed)
endif()
