# The loopback server of the download comparisons in compare/ (it serves one file at /file).
if(TARGET vezl_test_support)
    add_executable(loopback_file_serve ${CMAKE_CURRENT_LIST_DIR}/loopback_file_serve.cpp)
    target_link_libraries(loopback_file_serve PRIVATE vezl_test_support)
endif()
