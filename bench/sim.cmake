# Simulator: reply time of loadsim on its pseudo-terminal.
add_executable(loadsim_latency ${CMAKE_CURRENT_LIST_DIR}/loadsim_latency.cpp)
target_link_libraries(loadsim_latency PRIVATE loadsim_core)
set_target_properties(loadsim_latency PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
