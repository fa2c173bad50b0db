# The capacity test: stop rules per reading, the summary and the report for a 50-hour run.
add_executable(capacity_bench ${CMAKE_CURRENT_LIST_DIR}/capacity_bench.cpp)
target_link_libraries(capacity_bench PRIVATE report capacity benchmark::benchmark Qt6::Gui)
set_target_properties(capacity_bench PROPERTIES AUTOMOC OFF)
