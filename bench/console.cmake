# Console: poll interval at the module, reply-check timing and the window thread's CPU while polling.
add_executable(console_bench ${CMAKE_CURRENT_LIST_DIR}/console_bench.cpp)
target_link_libraries(console_bench PRIVATE console loadsim_core Qt6::Test)
