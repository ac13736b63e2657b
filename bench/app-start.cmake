# The smallest Qt Quick program (one empty window), the reference of compare/app-start.sh.
add_executable(min_quick_window ${CMAKE_CURRENT_LIST_DIR}/min_quick_window.cpp)
target_link_libraries(min_quick_window PRIVATE Qt6::Quick Qt6::Qml)
