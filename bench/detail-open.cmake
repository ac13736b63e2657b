# A title page from the click on its poster to its header painted with the backdrop, against a
# loopback catalogue; compared with the catalogue's own answers by compare/detail-open.sh.
if(TARGET vezl_screens_detail AND TARGET vezl_test_support)
    add_executable(detail_open_bench ${CMAKE_CURRENT_LIST_DIR}/detail_open_bench.cpp)
    target_link_libraries(detail_open_bench PRIVATE vezl_app_shell vezl_qml_modules vezl_test_support Qt6::Test)
endif()
