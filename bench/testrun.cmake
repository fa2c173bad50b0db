# The capacity test: stop rules per reading, the summary and the report for a 50-hour run.
add_executable(testrun_bench ${CMAKE_CURRENT_LIST_DIR}/testrun_bench.cpp)
target_link_libraries(testrun_bench PRIVATE report testrun benchmark::benchmark Qt6::Gui)
set_target_properties(testrun_bench PROPERTIES AUTOMOC OFF)
