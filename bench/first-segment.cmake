# From a session's start() to its first media segment over HTTP: bench/compare/first-segment.sh.
add_executable(bench_first_segment ${CMAKE_CURRENT_LIST_DIR}/first_segment.cpp)
target_link_libraries(bench_first_segment PRIVATE brisen_session)
