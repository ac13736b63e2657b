# A page of 40 posters shown by our poster cards and by a plain QML GridView of Images,
# compared by compare/poster-grid.sh.
if(TARGET vezl_app_shell AND TARGET vezl_test_support AND NOT VEZL_FUZZ)
    add_executable(poster_grid_bench ${CMAKE_CURRENT_LIST_DIR}/poster_grid_bench.cpp)
    target_link_libraries(poster_grid_bench PRIVATE vezl_app_shell vezl_qml_modules vezl_test_support)
endif()
