# The chart: a reading's cost, the redraw of a 50-hour run after a zoom or resize, and its memory.
add_executable(chart_bench ${CMAKE_CURRENT_LIST_DIR}/chart_bench.cpp)
target_link_libraries(chart_bench PRIVATE chart_window Qt6::Test benchmark::benchmark)
add_executable(chart_memory ${CMAKE_CURRENT_LIST_DIR}/chart_memory.cpp)
target_link_libraries(chart_memory PRIVATE chart_window Qt6::Test)
# Polling CPU with the chart shown, against a bare QChartView in the same run.
find_package(Qt6 REQUIRED COMPONENTS Charts)
add_executable(chart_cpu ${CMAKE_CURRENT_LIST_DIR}/chart_cpu.cpp)
target_link_libraries(chart_cpu PRIVATE console loadsim_core Qt6::Charts Qt6::Test)
