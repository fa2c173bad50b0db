# Soak: ten minutes of polling with random faults while a log records (a benchmark program, not a test).
add_executable(soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(soak PRIVATE console loadsim_core Qt6::Test)
