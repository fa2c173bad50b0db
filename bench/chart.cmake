# The chart: a reading's cost, the redraw of a 50-hour run after a zoom or resize, and its memory.
add_executable(chart_bench ${CMAKE_CURRENT_LIST_DIR}/chart_bench.cpp)
target_link_libraries(chart_bench PRIVATE chart_window Qt6::Test benchmark::benchmark)
add_executable(chart_memory ${CMAKE_CURRENT_LIST_DIR}/chart_memory.cpp)
target_link_libraries(chart_memory PRIVATE chart_window Qt6::Test)
