# The bare Qt program that reads the module once: the CPU peer of `loadctl read` (bench/loadctl_figures.sh).
add_executable(bare_read ${CMAKE_CURRENT_LIST_DIR}/bare_read.cpp)
target_link_libraries(bare_read PRIVATE protocol Qt6::Core Qt6::SerialPort)
