# The window's CPU while idle and while polling, thread and whole process.
add_executable(window_cpu ${CMAKE_CURRENT_LIST_DIR}/window_cpu.cpp)
target_link_libraries(window_cpu PRIVATE console loadsim_core Qt6::Test)
