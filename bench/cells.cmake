# The cell library: cells list over 100,000 cells and 1,000,000 results, a tag's 1,000 cells, the pack matcher.
find_package(Qt6 REQUIRED COMPONENTS Sql)
add_executable(cells_bench ${CMAKE_CURRENT_LIST_DIR}/cells_bench.cpp)
target_link_libraries(cells_bench PRIVATE cells Qt6::Sql)
target_compile_definitions(cells_bench PRIVATE LOADCTL_PROGRAM="$<TARGET_FILE:loadctl>")
add_dependencies(cells_bench loadctl loadctl-cells)
set_target_properties(cells_bench PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

# The Cells window's first screen over the same library.
add_executable(cells_window_bench ${CMAKE_CURRENT_LIST_DIR}/cells_window_bench.cpp)
target_link_libraries(cells_window_bench PRIVATE cells_window)
